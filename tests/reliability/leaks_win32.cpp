/*
 * Compares handle counts around the cycles, so a failure tells how many handles changed, not
 * which.
 */
#include "leaks.h"

#include <gtest/gtest.h>

#include "figures.h"
#include "handle_count.h"

namespace reliability {

void ExpectNothingLeaked(std::uint64_t count, const std::function<void(std::uint64_t)> &cycle) {
    cycle(0);
    std::uint64_t before = OpenHandles();
    // A count of 0 means it could not be read; the assertion returns here, before the counted
    // cycles and figures.
    ASSERT_NE(before, 0u) << "GetProcessHandleCount reports nothing";
    for (std::uint64_t i = 0; i < count; ++i)
        cycle(i);
    std::uint64_t after = OpenHandles();
    figures::Add("resources", "ports opened and destroyed", count);
    figures::Add("resources", "descriptors leaked", after > before ? after - before : 0);
    EXPECT_EQ(after, before) << "handles before and after " << count << " ports";
}

} // namespace reliability
