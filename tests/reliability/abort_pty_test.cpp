// Abort from another thread over a pseudo-terminal: the wait for input, and
// the waits on a terminal whose other side has gone.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "support/pty.h"

namespace reliability {
namespace {

// A port open on the slave of a pseudo-terminal.
class SerialAbort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        pty.NamePort(port.PortName);
        ASSERT_EQ(port.Initialize(), 1) << pty.Name();
    }

    tcom_test::Pty pty;
    TSerial port;
};

TEST_F(SerialAbort, EndsTheWaitForInput) {
    unsigned char into[100];
    ExpectAbortEnds(
        port, "TSerial ReadByte", [&] { EXPECT_EQ(port.ReadByte(), 0); }, kIdleWatch);
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TSerial ReadBytes", [&] { EXPECT_EQ(port.ReadBytes(into, 100), 0); });
}

// Once the far side of the terminal has gone, a read never delivers again
// and a write-out never completes: both are waits that only Abort ends.
TEST_F(SerialAbort, EndsTheWaitsOnATerminalWhoseOtherSideClosed) {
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
