// Faults injected under the ports: a peer that closes or stops reading, a
// terminal whose other side goes. (A peer that resets is a case of the
// TCP/IP tests.) Each must show as the
// port's own report (Carrier 0, Closed, Abort, a result of 0) within a
// bounded time, and never as a hang, a crash or a signal: SIGPIPE is left at
// its default here, so a write that raised it would end the test binary.
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "figures.h"
#include "load.h"
#include "loopback.h"
#include "mix.h"
#include "support/tcpip_loopback.h"
#include "support/pty.h"
#include "watchdog.h"

namespace reliability {
namespace {

constexpr long long kBoundUs = 10'000'000;

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> Block(std::size_t size) {
    std::vector<unsigned char> block(size);
    Stream(size).Fill(block.data(), size);
    return block;
}

// Sends blocks until `gone` tells that the port found the link gone, or
// `limit` bytes went.
template <class Port, class Gone>
std::uint64_t SendUntilGone(Port &port, Gone gone, std::uint64_t limit) {
    std::vector<unsigned char> block = Block(65535);
    std::uint64_t sent = 0;
    while (!gone() && sent < limit) {
        port.SendBytes(block.data(), static_cast<unsigned short>(block.size()));
        sent += block.size();
    }
    return sent;
}

// A connection whose server side does the fault in a thread of its own
// while the client does its part: the client must find the connection gone
// within the bound, without the watchdog's help, and from then on answer
// every operation at once.
class TcpFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.Open()); }

    template <class Peer, class Ours>
    void ExpectGoneWhile(Peer peer, Ours ours) {
        std::thread far(peer);
        Watchdog watchdog(std::chrono::seconds(30), [&] { tcom::RaiseAbort(pair.client); });
        auto start = Clock::now();
        ours();
        far.join();
        EXPECT_LT(MicrosecondsSince(start), kBoundUs);
        EXPECT_FALSE(watchdog.Fired());
        support::ExpectClosedAtOnce(pair.client);
    }

    void SendUntilClosed() {
        SendUntilGone(
            pair.client, [&] { return pair.client.Closed != 0; }, 1ull << 34);
    }

    Fault fault;
    TcpPair pair;
};

TEST_F(TcpFaults, PeerClosesMidTransferWhileWeRead) {
    std::vector<unsigned char> sent = Block(300000);
    std::vector<unsigned char> got;
    ExpectGoneWhile(
        [&] {
            for (std::size_t at = 0; at < sent.size(); at += 60000)
                pair.server.SendBytes(sent.data() + at, 60000);
            pair.server.ClosePort();
        },
        [&] {
            unsigned char block[4096];
            for (unsigned short n; (n = pair.client.ReadBytes(block, sizeof block)) != 0;)
                got.insert(got.end(), block, block + n);
        });
    EXPECT_TRUE(got == sent) << "every byte sent before the close arrives, in order: got " << got.size();
}

TEST_F(TcpFaults, PeerClosesMidTransferWhileWeSend) {
    ExpectGoneWhile(
        [&] {
            unsigned char block[65535];
            std::uint64_t taken = 0;
            while (taken < 4 * 1024 * 1024)
                taken += pair.server.ReadBytes(block, sizeof block);
            pair.server.ClosePort();
        },
        [&] { SendUntilClosed(); });
}

// A peer that stops reading for seconds holds the sender up, and loses it
// nothing: once it reads again, every byte arrives in order.
TEST_F(TcpFaults, PeerStopsReadingForSecondsAndLosesNothing) {
    const std::uint64_t total = 8 * 1024 * 1024;
    Sender sender(pair.client, 0xfa17, 41, total);
    Receiver receiver(pair.server, 0xfa17, 42, total);
    Watchdog watchdog(std::chrono::seconds(60), [&] {
        tcom::RaiseAbort(pair.client);
        tcom::RaiseAbort(pair.server);
    });
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        while (!receiver.Done() && !receiver.Ended())
            receiver.Step();
    });
    auto start = Clock::now();
    while (!sender.Done() && !tcom::AbortRaised(pair.client))
        sender.Step();
    long long sending = MicrosecondsSince(start);
    peer.join();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_GT(sending, 1'000'000) << "the sender never waited: the pause was not felt";
    EXPECT_EQ(receiver.Checked().Received(), total);
    EXPECT_EQ(receiver.Checked().Matched(), total);
    EXPECT_EQ(pair.client.Closed, 0);
    CountTransfer("TCP", receiver.Checked().Received(), receiver.Checked().Matched());
}

// A serial port open on a terminal whose other side the test holds.
class SerialFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        pty.NamePort(port.PortName);
        ASSERT_EQ(port.Initialize(), 1);
    }

    Fault fault;
    tcom_test::Pty pty;
    TSerial port;
};

// Once the far side of the terminal has gone, the questions answer at once
// and direct sends give up (the carrier reads off); the waits that only
// Abort ends are shown in abort_pty_test.cpp.
TEST_F(SerialFaults, OtherSideOfTheTerminalCloses) {
    pty.CloseMaster();
    std::vector<unsigned char> block = Block(65535);
    auto start = Clock::now();
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Carrier(), 0);
    port.SendByte(1);
    port.SendBytes(block.data(), static_cast<unsigned short>(block.size()));
    EXPECT_LT(MicrosecondsSince(start), kBoundUs);
}

TEST_F(SerialFaults, OtherSideOfTheTerminalClosesMidTransfer) {
    std::thread peer([&] {
        std::vector<unsigned char> block(65536);
        std::uint64_t taken = 0;
        while (taken < 1024 * 1024) {
            ssize_t n = read(pty.Master(), block.data(), block.size());
            if (n <= 0)
                break;
            taken += static_cast<std::uint64_t>(n);
        }
        pty.CloseMaster();
    });
    Watchdog watchdog(std::chrono::seconds(30), [&] { tcom::RaiseAbort(port); });
    std::vector<unsigned char> block = Block(65535);
    auto start = Clock::now();
    // On a line without a carrier, SendBytes gives up after a write that
    // left bytes over; once the other side has gone, every write does.
    for (int i = 0; i < 1000 && !tcom::AbortRaised(port); ++i)
        port.SendBytes(block.data(), static_cast<unsigned short>(block.size()));
    peer.join();
    EXPECT_LT(MicrosecondsSince(start), kBoundUs);
    EXPECT_FALSE(watchdog.Fired());
}

} // namespace
} // namespace reliability
