// Abort from another thread over a TCP connection: the wait for input, every
// write loop on a socket that takes nothing, and a connect that no one
// answers.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "abort_timing.h"
#include "support/abort_after.h"
#include "loopback.h"

namespace reliability {
namespace {

TEST(TcpAbort, EndsTheWaitForInput) {
    TcpPair pair;
    ASSERT_TRUE(pair.Open());
    unsigned char into[100];
    ExpectAbortEnds(
        pair.client, "TTcpip ReadByte", [&] { EXPECT_EQ(pair.client.ReadByte(), 0); }, kIdleWatch);
    tcom::ClearAbort(pair.client);
    ExpectAbortEnds(pair.client, "TTcpip ReadBytes", [&] { EXPECT_EQ(pair.client.ReadBytes(into, 100), 0); });
    tcom::ClearAbort(pair.client);
    ExpectAbortEnds(pair.client, "TTcpip ReadBytes(max 0)", [&] { EXPECT_EQ(pair.client.ReadBytes(into, 0), 0); });
    EXPECT_EQ(pair.client.Closed, 0) << "Abort closes nothing";
}

TEST(TcpAbort, EndsEveryWriteLoopOnASocketThatTakesNothing) {
    TcpPair pair;
    ASSERT_TRUE(pair.Open());
    FillUp(pair);
    std::vector<unsigned char> data(1000, 0x5a);
    TTcpip &port = pair.client;
    ExpectAbortEnds(port, "TTcpip SendByte", [&] { port.SendByte(1); });
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TTcpip SendBytes", [&] { port.SendBytes(data.data(), 1000); });
    tcom::ClearAbort(port);
    port.BufferBytes(data.data(), 100);
    ExpectAbortEnds(port, "TTcpip UnbufferBytes", [&] { port.UnbufferBytes(); });
    EXPECT_EQ(port.OutCount, 100) << "the bytes not written stay for the next write-out";
    tcom::ClearAbort(port);
    ExpectAbortEnds(port, "TTcpip BufferBytes", [&] { port.BufferBytes(data.data(), 1000); });
    tcom::ClearAbort(port);
    port.ClearOutbound();
    for (int i = 0; i < 127; ++i)
        port.BufferByte(2);
    ExpectAbortEnds(port, "TTcpip BufferByte (the 128th)", [&] { port.BufferByte(2); });
    EXPECT_EQ(port.Closed, 0) << "Abort closes nothing";
}

// A listener that takes no client holds only a few connections in its
// queue; the system answers no connect beyond them, and retries it for a
// minute or more before it gives up. Abort ends that wait with 0.
TEST(TcpAbort, EndsAConnectThatAFullQueueLeavesUnanswered) {
    TTcpip listener;
    const unsigned short port = Listen(listener);
    ASSERT_NE(port, 0);
    std::string loopback = "127.0.0.1";
    TTcpip queued[8];
    bool full = false;
    for (TTcpip &client : queued) {
        tcom_test::AbortAfter unanswered(client, std::chrono::milliseconds(500));
        if (client.ConnectServer(loopback.data(), port) == 0) {
            full = unanswered.Fired();
            break;
        }
    }
    if (!full)
        GTEST_SKIP() << "the system answered every connect: its queue never filled";
    TTcpip last;
    ExpectAbortEnds(last, "TTcpip ConnectServer, the queue full",
                    [&] { EXPECT_EQ(last.ConnectServer(loopback.data(), port), 0); });
    // A copy: gtest binds references, and the packed field need not be aligned.
    EXPECT_EQ(static_cast<unsigned>(last.Socket), 0u) << "the socket that did not connect is closed";
}

} // namespace
} // namespace reliability
