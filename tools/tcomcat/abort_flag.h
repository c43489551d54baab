// Abort as tcomcat shares it between threads: the watcher of an exec:
// program sets it while the bridge loop reads it.
//
// The port classes are packed to one byte, so Abort may stand at an odd
// address: it is read and written a byte at a time, with atomic accesses, so
// that neither thread ever makes a misaligned 16-bit access or races the other.
#ifndef TCOMCAT_ABORT_FLAG_H
#define TCOMCAT_ABORT_FLAG_H

#include "tcom/com.h"

namespace tcomcat {

inline bool AbortRaised(const TCom &port) {
    const auto *bytes = static_cast<const unsigned char *>(static_cast<const void *>(&port.Abort));
    return (__atomic_load_n(bytes, __ATOMIC_RELAXED) | __atomic_load_n(bytes + 1, __ATOMIC_RELAXED)) != 0;
}

// Sets Abort to a nonzero value (its low byte first, then the high one, so a
// reader never sees a torn zero).
inline void RaiseAbort(TCom &port) {
    auto *bytes = static_cast<unsigned char *>(static_cast<void *>(&port.Abort));
    __atomic_store_n(bytes, static_cast<unsigned char>(1), __ATOMIC_RELAXED);
    __atomic_store_n(bytes + 1, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

} // namespace tcomcat

#endif
