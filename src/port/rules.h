// Rules that several transports share: one copy each, here.
#ifndef TCOM_PORT_RULES_H
#define TCOM_PORT_RULES_H

#include <cstddef>

#include "tcom/com.h"

namespace port {

constexpr unsigned short kOutSize = sizeof(TCom::OutBuffer);
constexpr unsigned short kInSize = sizeof(TCom::InBuffer);

// Abort is written by other threads while a loop waits: every test reads it
// afresh, as an atomic load the optimiser can neither hoist nor tear.
inline bool AbortSet(const TCom &port) {
    const void *field = &port.Abort;
    return __atomic_load_n(static_cast<const unsigned short *>(__builtin_assume_aligned(field, 2)),
                           __ATOMIC_RELAXED) != 0;
}

// For a transport that reports a broken link in Abort: stored the way AbortSet
// reads it, so a loop on another thread sees it.
inline void SetAbort(TCom &port, unsigned short value) {
    void *field = &port.Abort;
    __atomic_store_n(static_cast<unsigned short *>(__builtin_assume_aligned(field, 2)), value,
                     __ATOMIC_RELAXED);
}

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

// After a write-out that stopped part-way, moves the unsent bytes at `unsent`
// to the front of OutBuffer (OutCount already counts only them).
void KeepUnsent(TCom &port, const unsigned char *unsent);

} // namespace port

#endif
