// The idle cost and the reaction of a serial port's wait, on a COM port
// whose other port of the pair sends nothing.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "support/com_pair.h"

namespace reliability {
namespace {

TEST(SerialAbort, AnIdleReadByte) {
    support::ComPair pair;
    if (!support::ComPairNamed(pair))
        GTEST_SKIP() << support::kNeedsComPair;
    TSerial port;
    TSerial other;
    support::NamePort(port, pair.first);
    support::NamePort(other, pair.second);
    ASSERT_EQ(port.Initialize(), 1) << pair.first;
    ASSERT_EQ(other.Initialize(), 1) << pair.second;
    port.ClearInbound();
    RecordIdleRead(port, "TSerial ReadByte");
}

} // namespace
} // namespace reliability
