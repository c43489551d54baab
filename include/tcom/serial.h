// TSerial: a serial line (a COM port on Windows, a tty device on POSIX).
//
// Configure PortName and the line settings, then call Initialize. The refill
// of ReadByte and ReadBytes waits in the driver for a first byte, a
// millisecond at a time, until data arrives or Abort is set (which ends the
// wait within 2 ms); BytesReady asks the driver first and never waits.
//
// On POSIX, PortName is a device path ("/dev/ttyUSB0") or COMn, which names
// /dev/ttyS(n-1); it is read up to its 16 bytes, terminated or not. Only a
// terminal device opens (a file, a FIFO or /dev/null does not), and not one
// that another program holds exclusively. Handle holds the file descriptor.
// POSIX has no output flow control on DSR: the setting is kept with the
// handle and reported back, but does not hold output. Destroying the port in
// the process that opened it puts back the line's settings, speeds, DTR and
// RTS as Initialize found them; a forked child's copy only closes.
#ifndef TCOM_SERIAL_H
#define TCOM_SERIAL_H

#include <cstdint>

#include "tcom/com.h"

#pragma pack(push, 1)

class TCOM_API TSerial : public TCom {
public:
    TSerial();
    ~TSerial() override;

    // 1 when the device was opened; an open port is closed first and reopened.
    unsigned short Initialize();
    // Applies baud rate, data bits (5 to 8), parity letter (N, E, O, M) and
    // stop bits (1) to the open device; the fields are left as they are.
    void SetParameters(unsigned long baudRate, unsigned short dataBits, unsigned char parity, unsigned short stopBits);
    // 1 raises the line, any other value lowers it.
    void SetDTR(unsigned short value);
    void SetRTS(unsigned short value);

    unsigned short BytesReady() override;
    void BufferByte(unsigned char byte) override;
    void BufferBytes(unsigned char *data, unsigned short count) override;
    unsigned short Carrier() override;
    void ClearOutbound() override;
    void ClearInbound() override;
    unsigned char ReadByte() override;
    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override;
    void SendByte(unsigned char byte) override;
    void SendBytes(unsigned char *data, unsigned short count) override;
    void UnbufferBytes() override;

    // What Initialize opens and the settings it applies: "COM2", 19200, 8
    // data bits, 1 stop bit, parity 'N' from the constructor.
    char PortName[16];
    std::uint32_t BaudRate;
    unsigned short DataBits;
    unsigned short StopBits;
    unsigned char Parity;
    // The open device, or (void *)-1 while the port is not open.
    void *Handle;
};

#pragma pack(pop)

#endif
