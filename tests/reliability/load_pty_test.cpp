// A serial port on a pseudo-terminal under load, both ways at once.
//
// One thread drives the TSerial, mixing every way of sending with every way
// of reading; the master side is a raw peer that never blocks, so the port's
// blocking writes always drain. Random bytes include everything a terminal
// would act on if the line were not raw (CR, NL, XON/XOFF, Ctrl+C, DEL,
// 0xff): one such byte changed or swallowed shows as the offset of the
// first byte that differs.
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "load.h"
#include "mix.h"
#include "platform/posix/handles.h"
#include "support/pty.h"
#include "watchdog.h"

namespace reliability {
namespace {

constexpr std::uint64_t kSeedToPeer = 0x7e51a1;
constexpr std::uint64_t kSeedFromPeer = 0x7e51a2;

// The master side: reads and checks one stream while writing the other, as
// fast as the terminal lets it, until both are done or it is told to stop.
void RunMaster(int master, std::uint64_t total, Checker &checker, Hash &hash, std::uint64_t &sent,
               const std::atomic<bool> &stop) {
    Stream stream(kSeedFromPeer);
    Random sizes(3);
    std::vector<unsigned char> block(65536);
    std::vector<unsigned char> pending;
    std::size_t offset = 0;
    while (!stop.load() && (checker.Received() < total || sent < total)) {
        if (offset == pending.size() && sent < total) {
            std::uint64_t n = std::min<std::uint64_t>(total - sent, sizes.Between(1, 8192));
            pending.resize(n);
            stream.Fill(pending.data(), n);
            hash.Add(pending.data(), n);
            offset = 0;
        }
        pollfd p{master, static_cast<short>(POLLIN | (offset < pending.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & POLLIN) {
            ssize_t got = read(master, block.data(), block.size());
            if (got > 0)
                checker.Take(block.data(), static_cast<std::size_t>(got));
        }
        if ((p.revents & POLLOUT) && offset < pending.size()) {
            ssize_t put = write(master, pending.data() + offset, pending.size() - offset);
            if (put > 0) {
                offset += static_cast<std::size_t>(put);
                sent += static_cast<std::uint64_t>(put);
            }
        }
        if (p.revents & (POLLERR | POLLHUP))
            break;
    }
}

TEST(PtyLoad, BothWaysAtOnceEveryByteInOrder) {
    const std::uint64_t total = Scaled(64 * kMiB);
    support::Pty pty;
    ASSERT_TRUE(pty.Ok()) << pty.Name();
    const int master = pty.Master();

    TSerial port;
    pty.NamePort(port.PortName);
    port.BaudRate = 115200;
    ASSERT_EQ(port.Initialize(), 1) << pty.Name();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    Checker atPeer(kSeedToPeer);
    Hash fromPeer;
    std::uint64_t peerSent = 0;
    std::atomic<bool> stop{false};
    std::thread peer([&] { RunMaster(master, total, atPeer, fromPeer, peerSent, stop); });

    Sender sender(port, kSeedToPeer, 11, total);
    Receiver receiver(port, kSeedFromPeer, 12, total);
    {
        Watchdog watchdog(std::chrono::seconds(240), [&] {
            tcom::RaiseAbort(port);
            stop.store(true);
        });
        Random turns(13);
        while ((!sender.Done() || !receiver.Done()) && !tcom::AbortRaised(port)) {
            if (!sender.Done() && (receiver.Done() || turns.OneIn(2)))
                sender.Step();
            if (receiver.Done())
                continue;
            if (port.BytesReady() == 1) {
                receiver.Step();
            } else if (sender.Done()) {
                pollfd p{platform::FdOf(port.Handle), POLLIN, 0};
                poll(&p, 1, 100);
            }
        }
        peer.join();
        EXPECT_FALSE(watchdog.Fired()) << "the transfer stalled";
    }

    CountTransfer("a pseudo-terminal", atPeer.Received(), atPeer.Matched());
    CountTransfer("a pseudo-terminal", receiver.Checked().Received(), receiver.Checked().Matched());
    EXPECT_EQ(atPeer.Received(), total);
    EXPECT_EQ(atPeer.Matched(), total) << "first byte that differs, port to peer";
    EXPECT_EQ(atPeer.Hashed().Value(), sender.Hashed().Value());
    EXPECT_EQ(receiver.Checked().Received(), total);
    EXPECT_EQ(receiver.Checked().Matched(), total) << "first byte that differs, peer to port";
    EXPECT_EQ(receiver.Checked().Hashed().Value(), fromPeer.Value());
    EXPECT_EQ(receiver.Overreads(), 0u);
}

} // namespace
} // namespace reliability
