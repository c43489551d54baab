// File descriptors in the handle fields of the serial and pipe ports.
#ifndef TCOM_TESTS_RELIABILITY_HANDLES_H
#define TCOM_TESTS_RELIABILITY_HANDLES_H

#include <cstdint>

namespace reliability {

// The value that means "no handle" in a handle field.
inline void *NoHandle() { return reinterpret_cast<void *>(static_cast<std::intptr_t>(-1)); }
inline int FdOf(void *handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
inline void *HandleOf(int fd) { return reinterpret_cast<void *>(static_cast<std::intptr_t>(fd)); }

} // namespace reliability

#endif
