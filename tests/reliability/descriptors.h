// The file descriptors this process holds, to show that ports give back
// every one they open.
#ifndef TCOM_TESTS_RELIABILITY_DESCRIPTORS_H
#define TCOM_TESTS_RELIABILITY_DESCRIPTORS_H

#include <string>
#include <vector>

namespace reliability {

// Sorted descriptor numbers, as /proc/self/fd lists them.
std::vector<int> OpenDescriptors();

// The descriptors in `after` that `before` lacks, each with what it is
// ("7 -> socket:[1234]"), for a failure message; empty when none leaked.
std::string Leaked(const std::vector<int> &before, const std::vector<int> &after);

} // namespace reliability

#endif
