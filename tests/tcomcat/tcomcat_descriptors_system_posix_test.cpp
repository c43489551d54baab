// tcomcat started with its standard descriptors closed (2>&-, >&-): the
// sockets it opens must not take their numbers, or its log lines (-v) would
// go into the data, and what it reads as its input would be a connection.
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

TEST(StandardDescriptors, ClosedOnesNeverCarryTheLog) {
    for (const char *closed : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        std::uint16_t firstPort = 0;
        std::uint16_t secondPort = 0;
        int first = Listen(firstPort);
        int second = Listen(secondPort);
        Process tcomcat({"/bin/sh", "-c",
                         "exec " + Tcomcat() + " -v tcp:127.0.0.1:" + std::to_string(firstPort) +
                             " tcp:127.0.0.1:" + std::to_string(secondPort) + " " + closed});
        int a = Accept(first);
        int b = Accept(second);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        WriteAll(b, Text("data"));
        EXPECT_EQ(Exchange(a, {}, 4), Text("data"));
        close(b);
        EXPECT_EQ(tcomcat.Wait(), 0);
        EXPECT_TRUE(ReadToEnd(a).empty()) << "nothing but the data reaches a peer";
        close(a);
        close(first);
        close(second);
    }
}

} // namespace
