// Where a device name given to CreateFileA leads.
#ifndef TCOM_PLATFORM_POSIX_DEVICE_NAMES_H
#define TCOM_PLATFORM_POSIX_DEVICE_NAMES_H

#include <cstddef>

namespace platform {

// A port holds its device name in 16 bytes, terminated or not.
constexpr std::size_t kNameBytes = 16;
// Room for any path DevicePath makes, its terminator included.
constexpr std::size_t kPathBytes = 32;

// COMn (any case, n from 1, as Windows reads it) names /dev/ttyS(n-1);
// anything else is a path. Reads at most 16 bytes of name; false for an empty
// one.
bool DevicePath(const char *name, char (&path)[kPathBytes]);

} // namespace platform

#endif
