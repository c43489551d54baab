// Abort set from another thread ends every wait that tests it, on every
// transport, promptly: the bound is generous (seconds) so a loaded machine
// never makes it flaky, and the suite reports the slowest reaction it saw.
//
// Each case puts a port into a wait it cannot leave by itself (nothing to
// read; a peer that reads nothing, so the socket takes nothing), checks that
// it really waits, sets Abort and times how long the call takes to return.
// These are the tests the ThreadSanitizer stage runs (label threads).
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "abort_flag.h"
#include "figures.h"
#include "loopback.h"
#include "terminal.h"
#include "watchdog.h"

namespace reliability {
namespace {

constexpr auto kBound = std::chrono::seconds(5);

// Runs `wait` on a thread of its own; once it has waited 200 ms, sets Abort
// on `port` and expects the call to return within the bound.
void ExpectAbortEnds(TCom &port, const char *what, const std::function<void()> &wait) {
    std::atomic<bool> returned{false};
    std::chrono::steady_clock::time_point ended;
    Watchdog watchdog(std::chrono::seconds(60), [] {});
    std::thread waiting([&] {
        wait();
        ended = std::chrono::steady_clock::now();
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load()) << what << " returned before Abort was set: it never waited";
    auto set = std::chrono::steady_clock::now();
    SetAbort(port, 1);
    while (!returned.load() && std::chrono::steady_clock::now() - set < kBound)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    bool inTime = returned.load();
    EXPECT_TRUE(inTime) << what << " still waits " << kBound.count() << " s after Abort was set";
    waiting.join();
    if (!inTime)
        return;
    long long reaction = std::chrono::duration_cast<std::chrono::microseconds>(ended - set).count();
    figures::Add("abort", "waits ended by Abort from another thread", 1);
    figures::Largest("abort", "us slowest reaction", static_cast<std::uint64_t>(reaction < 0 ? 0 : reaction));
    std::printf("  %s: ended %lld us after Abort\n", what, reaction);
}

// Fills the connection from the client while the server reads nothing, so
// the next send cannot take a byte. Fixed, small buffers keep the system
// from growing them as it would for a connection it sees is busy; and since
// it moves bytes on to the receiving side for a while after a send first
// finds no room, the filling goes on until a whole round takes nothing.
void FillUp(TcpPair &pair) {
    int fd = FdOf(pair.client);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(FdOf(pair.server), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<char> block(65536);
    for (bool took = true; took;) {
        took = false;
        while (send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
            took = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(TcpAbort, EndsTheWaitForInput) {
    TcpPair pair;
    ASSERT_TRUE(pair.Open());
    unsigned char into[100];
    ExpectAbortEnds(pair.client, "TTcpip ReadByte", [&] { EXPECT_EQ(pair.client.ReadByte(), 0); });
    SetAbort(pair.client, 0);
    ExpectAbortEnds(pair.client, "TTcpip ReadBytes", [&] { EXPECT_EQ(pair.client.ReadBytes(into, 100), 0); });
    SetAbort(pair.client, 0);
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
    SetAbort(port, 0);
    ExpectAbortEnds(port, "TTcpip SendBytes", [&] { port.SendBytes(data.data(), 1000); });
    SetAbort(port, 0);
    port.BufferBytes(data.data(), 100);
    ExpectAbortEnds(port, "TTcpip UnbufferBytes", [&] { port.UnbufferBytes(); });
    EXPECT_EQ(port.OutCount, 100) << "the bytes not written stay for the next write-out";
    SetAbort(port, 0);
    ExpectAbortEnds(port, "TTcpip BufferBytes", [&] { port.BufferBytes(data.data(), 1000); });
    SetAbort(port, 0);
    port.ClearOutbound();
    for (int i = 0; i < 127; ++i)
        port.BufferByte(2);
    ExpectAbortEnds(port, "TTcpip BufferByte (the 128th)", [&] { port.BufferByte(2); });
    EXPECT_EQ(port.Closed, 0) << "Abort closes nothing";
}

TEST(SerialAbort, EndsTheWaitForInput) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Made());
    TSerial port;
    ASSERT_TRUE(terminal.Open(port)) << terminal.Name();
    unsigned char into[100];
    ExpectAbortEnds(port, "TSerial ReadByte", [&] { EXPECT_EQ(port.ReadByte(), 0); });
    SetAbort(port, 0);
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
    SetAbort(port, 0);
    port.BufferBytes(data, 100);
    ExpectAbortEnds(port, "TSerial UnbufferBytes, other side closed", [&] { port.UnbufferBytes(); });
    EXPECT_EQ(port.OutCount, 100);
}

} // namespace
} // namespace reliability
