// How a HANDLE carries a file descriptor on POSIX.
#ifndef TCOM_PLATFORM_POSIX_HANDLES_H
#define TCOM_PLATFORM_POSIX_HANDLES_H

#include <cstdint>

#include "platform/posix/api.h"

namespace platform {

inline int FdOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
inline HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

} // namespace platform

#endif
