// Setting Abort from another thread: the loops read it with an atomic load,
// so the store is atomic too (ThreadSanitizer checks both sides).
#ifndef TCOM_TESTS_RELIABILITY_ABORT_FLAG_H
#define TCOM_TESTS_RELIABILITY_ABORT_FLAG_H

#include "tcom.h"

namespace reliability {

inline void SetAbort(TCom &port, unsigned short value) {
    void *field = &port.Abort;
    __atomic_store_n(static_cast<unsigned short *>(__builtin_assume_aligned(field, 2)), value,
                     __ATOMIC_RELAXED);
}

inline unsigned short AbortOf(const TCom &port) {
    const void *field = &port.Abort;
    return __atomic_load_n(static_cast<const unsigned short *>(__builtin_assume_aligned(field, 2)),
                           __ATOMIC_RELAXED);
}

} // namespace reliability

#endif
