// TCom: the byte-stream port that every transport of the library implements.
//
// An application drives every kind of link through the eleven virtual
// operations below. The fields are public and their order and widths are part
// of the library's interface: the classes are packed to one byte, so the
// layout is the same for every compiler of a target.
//
// Counts are 16-bit, so one call moves at most 65,535 bytes. Results are 1 for
// yes or success and 0 for no or failure. No operation throws, allocates,
// prints or logs.
#ifndef TCOM_COM_H
#define TCOM_COM_H

#include "tcom/export.h"

#pragma pack(push, 1)

class TCOM_API TCom {
public:
    TCom();
    virtual ~TCom();

    // 1 when at least one received byte can be had without waiting.
    virtual unsigned short BytesReady() = 0;
    // Appends to OutBuffer; the 128th byte writes the buffer out.
    virtual void BufferByte(unsigned char byte) = 0;
    virtual void BufferBytes(unsigned char *data, unsigned short count) = 0;
    // 1 while the transport considers the link up.
    virtual unsigned short Carrier() = 0;
    virtual void ClearOutbound() = 0;
    virtual void ClearInbound() = 0;
    // The next received byte; 0 when there is nothing to hand out (the console
    // port waits for a key instead).
    virtual unsigned char ReadByte() = 0;
    // At most max bytes, and never more than one delivery from the link.
    virtual unsigned short ReadBytes(unsigned char *destination, unsigned short max) = 0;
    // Direct writes: they bypass OutBuffer, whose bytes leave only with the
    // next UnbufferBytes (except on the console, which keeps one stream).
    virtual void SendByte(unsigned char byte) = 0;
    virtual void SendBytes(unsigned char *data, unsigned short count) = 0;
    virtual void UnbufferBytes() = 0;

    // Stop flag. Another thread may set it to end a wait or a write loop of the
    // serial, TCP/IP or pipe port; the loops read it afresh on every pass. The
    // application clears it again to go on.
    unsigned short Abort;
    unsigned short InCount;
    unsigned short OutCount;
    unsigned char InBuffer[2048];
    unsigned char OutBuffer[128];
    unsigned char *InNext;

    TCom(const TCom &) = delete;
    TCom &operator=(const TCom &) = delete;
};

#pragma pack(pop)

#endif
