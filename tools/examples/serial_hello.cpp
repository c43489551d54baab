// tools/examples/serial_hello.cpp: sends AT to a modem and waits for its reply.
#include <cstdio>
#include <cstring>
#include <tcom.h>

int main(int argc, char **argv) {
    TSerial port;                                 // 19200 baud, 8 data bits, parity N, 1 stop bit
    const char *device = argc > 1 ? argv[1] : "/dev/ttyUSB0";   // COM1 is /dev/ttyS0
    if (std::strlen(device) >= sizeof port.PortName)
        return 2;                                 // at most 15 characters
    std::strcpy(port.PortName, device);
    port.BaudRate = 115200;
    if (!port.Initialize())                       // 0: no such device, or another program holds it
        return 1;
    unsigned char hello[] = "AT\r";
    port.SendBytes(hello, 3);
    unsigned char reply[64];
    unsigned short got = port.ReadBytes(reply, sizeof reply);   // waits for the first delivery
    std::fwrite(reply, 1, got, stdout);
    return got != 0 ? 0 : 1;
}
