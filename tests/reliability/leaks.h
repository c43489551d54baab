// Whether ports opened and destroyed by the thousand give back what they
// took from the system: descriptors on POSIX, handles on Windows.
#ifndef TCOM_TESTS_RELIABILITY_LEAKS_H
#define TCOM_TESTS_RELIABILITY_LEAKS_H

#include <cstdint>
#include <functional>

namespace reliability {

// Runs `cycle` `count` times and expects the process to hold as much after
// as before; adds the ports and anything leaked to the figures. On Windows
// one cycle runs first, uncounted, to let the system set up what it keeps
// for the process (the socket layer, say).
void ExpectNothingLeaked(std::uint64_t count, const std::function<void(std::uint64_t)> &cycle);

} // namespace reliability

#endif
