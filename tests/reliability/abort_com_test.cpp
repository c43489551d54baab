// Abort from another thread on a COM port with nothing to read (the other
// port of the pair sends nothing): the wait for input.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "com_pair.h"

namespace reliability {
namespace {

TEST(SerialAbort, EndsTheWaitForInput) {
    ComPair pair;
    if (!ComPairNamed(pair))
        GTEST_SKIP() << kNeedsComPair;
    TSerial port;
    TSerial other;
    Name(port, pair.first);
    Name(other, pair.second);
    ASSERT_EQ(port.Initialize(), 1) << pair.first;
    ASSERT_EQ(other.Initialize(), 1) << pair.second;
    port.ClearInbound();
    unsigned char into[100];
    ExpectAbortEnds(
        port, "TSerial ReadByte", [&] { EXPECT_EQ(port.ReadByte(), 0); }, kIdleWatch);
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TSerial ReadBytes", [&] { EXPECT_EQ(port.ReadBytes(into, 100), 0); });
}

} // namespace
} // namespace reliability
