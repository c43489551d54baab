// Abort from another thread over a pseudo-terminal: the wait for input, and
// the waits on a terminal whose other side has gone.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "terminal.h"

namespace reliability {
namespace {

TEST(SerialAbort, EndsTheWaitForInput) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Made());
    TSerial port;
    ASSERT_TRUE(terminal.Open(port)) << terminal.Name();
    unsigned char into[100];
    ExpectAbortEnds(
        port, "TSerial ReadByte", [&] { EXPECT_EQ(port.ReadByte(), 0); }, kIdleWatch);
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TSerial ReadBytes", [&] { EXPECT_EQ(port.ReadBytes(into, 100), 0); });
}

// Once the far side of the terminal has gone, a read never delivers again
// and a write-out never completes: both are waits that only Abort ends.
TEST(SerialAbort, EndsTheWaitsOnATerminalWhoseOtherSideClosed) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Made());
    TSerial port;
    ASSERT_TRUE(terminal.Open(port)) << terminal.Name();
    terminal.CloseMaster();
    unsigned char data[100] = {};
    ExpectAbortEnds(port, "TSerial ReadByte, other side closed", [&] { EXPECT_EQ(port.ReadByte(), 0); });
    tcom::ClearAbort(port);
    port.BufferBytes(data, 100);
    ExpectAbortEnds(port, "TSerial UnbufferBytes, other side closed", [&] { port.UnbufferBytes(); });
    EXPECT_EQ(port.OutCount, 100);
}

} // namespace
} // namespace reliability
