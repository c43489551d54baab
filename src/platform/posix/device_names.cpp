#include "platform/posix/device_names.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The n of COMn, or 0 when the name is not of that form.
unsigned long long ComNumber(const char *name, std::size_t length) {
    if (length < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
        return 0;
    unsigned long long n = 0; // at most 13 digits: no overflow
    for (std::size_t i = 3; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n;
}

} // namespace

bool DevicePath(const char *name, char (&path)[kPathBytes]) {
    std::size_t length = strnlen(name, kNameBytes);
    if (length == 0)
        return false;
    if (unsigned long long n = ComNumber(name, length)) {
        std::snprintf(path, sizeof path, "/dev/ttyS%llu", n - 1);
        return true;
    }
    std::memcpy(path, name, length);
    path[length] = '\0';
    return true;
}

} // namespace platform
