// A user's first program: every class from the one header, a serial port
// that finds no device, and the Abort helpers.
#include <cstdio>
#include <cstring>

#include "tcom.h"

int main() {
    TSerial serial;
    if (std::strcmp(serial.PortName, "COM2") != 0 || serial.BaudRate != 19200) {
        std::puts("consumer: unexpected defaults");
        return 1;
    }
    std::strcpy(serial.PortName, "/dev/tcom-none");
    if (serial.Initialize() != 0 || serial.BytesReady() != 0) {
        std::puts("consumer: a device that does not exist opened");
        return 1;
    }
    TCom &port = serial;
    // Abort as another thread of the application sets and clears it.
    tcom::RaiseAbort(port);
    if (!tcom::AbortRaised(port) || port.Abort != 1) {
        std::puts("consumer: Abort was not raised");
        return 1;
    }
    tcom::ClearAbort(port);
    port.BufferByte('x');
    std::printf("consumer: ok, %u byte held\n", static_cast<unsigned>(serial.OutCount));
    return 0;
}
