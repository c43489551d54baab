// How a handle carries a file descriptor on POSIX: the handle fields of the
// serial and pipe ports, and the platform layer's HANDLE, hold the
// descriptor's value, so -1 (INVALID_HANDLE_VALUE) is none. The platform
// layer, tcomcat, the tests and the benchmarks convert with these two alone;
// the header needs nothing of the platform layer, so a program that also
// includes the system's headers may use it.
#ifndef TCOM_PLATFORM_POSIX_HANDLES_H
#define TCOM_PLATFORM_POSIX_HANDLES_H

#include <cstdint>

namespace platform {

inline int FdOf(void *handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
inline void *HandleOf(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd)); }

} // namespace platform

#endif
