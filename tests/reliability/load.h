// How much the load tests move: their full figures, scaled by
// TCOM_LOAD_SCALE (percent; the environment's value, else the build's).
#ifndef TCOM_TESTS_RELIABILITY_LOAD_H
#define TCOM_TESTS_RELIABILITY_LOAD_H

#include <cstdint>

namespace reliability {

constexpr std::uint64_t kMiB = 1024 * 1024;

// At least 1, so every case still runs at the smallest scale.
std::uint64_t Scaled(std::uint64_t full);

// Adds one direction of a transfer over `link` to the integrity figures.
void CountTransfer(const char *link, std::uint64_t received, std::uint64_t matched);

} // namespace reliability

#endif
