// Rules that several transports share: one copy each, here.
#ifndef TCOM_PORT_RULES_H
#define TCOM_PORT_RULES_H

#include <cstring>

#include "tcom/com.h"

namespace port {

constexpr unsigned short kOutSize = sizeof(TCom::OutBuffer);
constexpr unsigned short kInSize = sizeof(TCom::InBuffer);

// Stores one byte at the end of OutBuffer and writes the buffer out through
// the port's own UnbufferBytes once it holds 128 bytes. A byte that finds the
// buffer still full (an earlier write-out could not empty it) tries the
// write-out once more and is dropped if the buffer stays full: nothing is ever
// stored past the 128th byte.
//
// BufferByte is called once per byte, so the common case (room for the byte,
// and room left after it) is inline; the byte that fills the buffer or finds
// it full takes AppendLastByte.
void AppendLastByte(TCom &port, unsigned char byte);
inline void AppendByte(TCom &port, unsigned char byte) {
    if (port.OutCount < kOutSize - 1) {
        port.OutBuffer[port.OutCount++] = byte;
        return;
    }
    AppendLastByte(port, byte);
}

// Appends count bytes in chunks that fill OutBuffer, writing out each full
// buffer. Returns once everything is stored, Abort is set, or a write-out
// leaves the buffer full: the bytes not stored are then dropped, rather than
// spinning on a link that cannot take them.
void AppendBytes(TCom &port, const unsigned char *data, unsigned short count);

// Hands out up to `max` of the InCount bytes held at `held`, where the
// transport reads InBuffer from: copies them to `destination` and counts them
// off InCount. Returns how many, by which the caller moves its own read
// position on.
inline unsigned short HandOut(TCom &port, const unsigned char *held, unsigned char *destination, unsigned short max) {
    unsigned short n = max < port.InCount ? max : port.InCount;
    if (n == 0)
        return 0;
    std::memcpy(destination, held, n);
    port.InCount = static_cast<unsigned short>(port.InCount - n);
    return n;
}

// After a write-out that took the first `taken` of the OutCount bytes of
// OutBuffer: moves the rest to the front and counts only them.
void KeepUnsent(TCom &port, unsigned short taken);

} // namespace port

#endif
