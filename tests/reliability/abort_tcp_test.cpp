// The idle cost and the reaction of a TCP port's wait, on a connection whose
// peer sends nothing.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "loopback.h"

namespace reliability {
namespace {

TEST(TcpAbort, AnIdleReadByte) {
    TcpPair pair;
    ASSERT_TRUE(pair.Open());
    RecordIdleRead(pair.client, "TTcpip ReadByte");
}

} // namespace
} // namespace reliability
