// Rules that several transports share: one copy each, here.
#ifndef TCOM_PORT_RULES_H
#define TCOM_PORT_RULES_H

#include <cstddef>
#include <cstring>

#include "tcom/com.h"

namespace port {

constexpr unsigned short kOutSize = sizeof(TCom::OutBuffer);
constexpr unsigned short kInSize = sizeof(TCom::InBuffer);

// Abort is written by other threads while a loop waits: every test reads it
// afresh, with atomic loads the optimiser can neither hoist nor merge. The
// classes are packed to one byte, so Abort may stand at an odd address (a
// port after a char in an application's struct, the second of an array of
// ports whose size is odd): no 16-bit access to it may assume alignment.
// Its two bytes are read and written one at a time instead; the loops ask
// only whether it is nonzero, which a single byte changing answers.
inline bool AbortSet(const TCom &port) {
    const auto *bytes = static_cast<const unsigned char *>(static_cast<const void *>(&port.Abort));
    return (__atomic_load_n(bytes, __ATOMIC_RELAXED) | __atomic_load_n(bytes + 1, __ATOMIC_RELAXED)) != 0;
}

// For a transport that reports a broken link in Abort, and for a test that
// plays the application's other thread: stored the way AbortSet reads it.
inline void SetAbort(TCom &port, unsigned short value) {
    unsigned char split[sizeof value];
    std::memcpy(split, &value, sizeof value);
    auto *bytes = static_cast<unsigned char *>(static_cast<void *>(&port.Abort));
    __atomic_store_n(bytes, split[0], __ATOMIC_RELAXED);
    __atomic_store_n(bytes + 1, split[1], __ATOMIC_RELAXED);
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
