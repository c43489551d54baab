// TStdio: the process's own console: keys from the keyboard in, bytes to
// standard output out.
//
// Keys with a character give that byte; keys without one (cursor and
// function keys) give 0 and then the key's PC scan code. ReadByte waits for a
// key; ReadBytes takes only keys that are already waiting. All TStdio objects
// of a process share the keyboard and the output stream.
//
// Output goes to the standard output that the application's printf writes
// to (on Windows, when it uses the same runtime as the library), through a
// buffer of the port's own that holds as stdout would (a line on a terminal
// or console, 4096 bytes to a file or pipe); the port's bytes and the
// application's keep the order of the calls, short of the application's
// output that stdout writes out by itself while port bytes are held. Only
// SendByte, SendBytes and UnbufferBytes flush, and what is held at exit is
// written out then. ClearOutbound discards what the port holds unwritten,
// never the application's own output; ClearInbound discards the keys typed
// ahead and a scan code held back.
//
// On POSIX the keys come from the controlling terminal (/dev/tty), not from
// standard input. The first key operation switches the terminal to key-by-key
// input without echo; the user's settings come back when the process exits
// or is ended by a signal. A process in the background (a job started with
// &) leaves the terminal alone: BytesReady gives 0 there, and ReadByte waits
// until the process is in the foreground. Bytes are written unchanged.
#ifndef TCOM_CONSOLE_H
#define TCOM_CONSOLE_H

#include "tcom/com.h"

#pragma pack(push, 1)

class TCOM_API TStdio : public TCom {
public:
    TStdio();
    ~TStdio() override;

    // Nothing to open; always 1.
    unsigned short Initialize();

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

    // Reserved: set to 0 by the constructor and used by no operation.
    unsigned short Reserved;
};

#pragma pack(pop)

#endif
