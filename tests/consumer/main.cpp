// A user's first program: every class from the one header, and a serial
// port that finds no device.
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
    port.BufferByte('x');
    std::printf("consumer: ok, %u byte held\n", static_cast<unsigned>(serial.OutCount));
    return 0;
}
