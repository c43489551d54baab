/*
 * Compares the whole descriptor lists from before and after the cycles, so a changed number fails
 * even when the counts agree.
 */
#include "leaks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "descriptors.h"
#include "figures.h"

namespace reliability {

void ExpectNothingLeaked(std::uint64_t count, const std::function<void(std::uint64_t)> &cycle) {
    std::vector<int> before = OpenDescriptors();
    for (std::uint64_t i = 0; i < count; ++i)
        cycle(i);
    std::vector<int> after = OpenDescriptors();
    std::string leaked = Leaked(before, after);
    figures::Add("resources", "ports opened and destroyed", count);
    // The sizes are unsigned: going from 5 to 4 would wrap to a huge number, so it counts as 0.
    figures::Add("resources", "descriptors leaked", after.size() > before.size() ? after.size() - before.size() : 0);
    EXPECT_EQ(after, before) << "leaked: " << leaked;
}

} // namespace reliability
