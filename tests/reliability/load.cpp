/*
 * Scales the tests' load by a percentage and records what transfers moved.
 */
#include "load.h"

#include <cstdlib>
#include <string>

#include "figures.h"

namespace reliability {

std::uint64_t Scaled(std::uint64_t full) {
    const char *text = std::getenv("TCOM_LOAD_SCALE");
    unsigned long long percent = TCOM_LOAD_SCALE;
    if (text != nullptr && *text != '\0')
        percent = std::strtoull(text, nullptr, 10);
    // Multiplying first keeps small percentages: 1000 at 5 percent gives 50, while 10 gives 0 and
    // is raised to 1. Text without a leading number reads as 0 percent.
    std::uint64_t scaled = full * percent / 100;
    return scaled == 0 ? 1 : scaled;
}

void CountTransfer(const char *link, std::uint64_t received, std::uint64_t matched) {
    figures::AddBytes("integrity", "bytes moved", received);
    figures::AddBytes("integrity", "bytes checked in order", matched);
    figures::AddBytes("integrity", (std::string("bytes over ") + link).c_str(), received);
}

} // namespace reliability
