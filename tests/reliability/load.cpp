#include "load.h"

#include <cstdlib>

namespace reliability {

std::uint64_t Scaled(std::uint64_t full) {
    const char *text = std::getenv("TCOM_LOAD_SCALE");
    unsigned long long percent = TCOM_LOAD_SCALE;
    if (text != nullptr && *text != '\0')
        percent = std::strtoull(text, nullptr, 10);
    std::uint64_t scaled = full * percent / 100;
    return scaled == 0 ? 1 : scaled;
}

} // namespace reliability
