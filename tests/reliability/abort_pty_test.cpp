// Abort from another thread over a pseudo-terminal: the wait for input, and
// the waits on a terminal whose other side has gone.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "support/pty.h"

namespace reliability {
namespace {

TEST(SerialAbort, EndsTheWaitForInput) {
    tcom_test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    TSerial port;
    pty.NamePort(port.PortName);
    ASSERT_EQ(port.Initialize(), 1) << pty.Name();
    unsigned char into[100];
    ExpectAbortEnds(
        port, "TSerial ReadByte", [&] { EXPECT_EQ(port.ReadByte(), 0); }, kIdleWatch);
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TSerial ReadBytes", [&] { EXPECT_EQ(port.ReadBytes(into, 100), 0); });
}

// Once the far side of the terminal has gone, a read never delivers again
// and a write-out never completes: both are waits that only Abort ends.
TEST(SerialAbort, EndsTheWaitsOnATerminalWhoseOtherSideClosed) {
    tcom_test::Pty pty;
    ASSERT_TRUE(pty.Ok());
    TSerial port;
    pty.NamePort(port.PortName);
    ASSERT_EQ(port.Initialize(), 1) << pty.Name();
    pty.CloseMaster();
    unsigned char data[100] = {};
    ExpectAbortEnds(port, "TSerial ReadByte, other side closed", [&] { EXPECT_EQ(port.ReadByte(), 0); });
    tcom::ClearAbort(port);
    port.BufferBytes(data, 100);
    ExpectAbortEnds(port, "TSerial UnbufferBytes, other side closed", [&] { port.UnbufferBytes(); });
    EXPECT_EQ(port.OutCount, 100);
}

} // namespace
} // namespace reliability
