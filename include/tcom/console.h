// TStdio: the process's own console: keys from the keyboard in, bytes to
// standard output out.
//
// Keys with a character give that byte; keys without one (cursor and
// function keys) give 0 and then the key's PC scan code. ReadByte waits for a
// key; ReadBytes takes only keys that are already waiting. All TStdio objects
// of a process share the keyboard and the output stream.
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

    // Set to 0 by the constructor and otherwise unused: kept for later use.
    unsigned short Reserved;
};

#pragma pack(pop)

#endif
