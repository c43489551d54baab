// A pipe pair to a real child process under load, both ways at once.
//
// The child is this binary in its "pipe-load" role: it joins with the two
// handles it inherited and, like the parent, sends one stream while it
// checks the other, each direction through a port of its own. It reports
// what it received (count, bytes in order, running hash) through a third
// pipe port.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "load.h"
#include "mix.h"
#include "support/child.h"
#include "support/peers.h"
#include "watchdog.h"

namespace reliability {
namespace {

using support::Peer;
using support::PeerRole;

constexpr std::uint64_t kSeedToChild = 0x91e1;
constexpr std::uint64_t kSeedFromChild = 0x91e2;

struct Report {
    std::uint64_t received = 0;
    std::uint64_t matched = 0;
    std::uint64_t hash = 0;
};

void *HandleFrom(const std::string &text) { return support::HandleFromArgument(text.c_str()); }

std::string TextOf(void *handle) { return support::HandleArgument(handle); }

// The child holds the peer ends now; ours would keep each pipe open after it goes.
void DropPeerEnds(TPipe &port) {
    support::Close(port.PeerReadHandle);
    support::Close(port.PeerWriteHandle);
    port.PeerReadHandle = support::NoHandle();
    port.PeerWriteHandle = support::NoHandle();
}

// A failed write sets Abort: the other side has gone.
void Send(Sender &sender, const TPipe &port) {
    while (!sender.Done() && !tcom::AbortRaised(port))
        sender.Step();
}

// Pipe reads wait in the system until bytes come or the writer goes, so the
// receiver needs no BytesReady first.
void Receive(Receiver &receiver) {
    while (!receiver.Done() && !receiver.Ended())
        receiver.Step();
}

// args: read handle, write handle, report handle, bytes each way.
int PipeLoadPeer(const std::vector<std::string> &args) {
    if (args.size() != 4)
        return 2;
    std::uint64_t total = std::stoull(args[3]);
    TPipe in;
    TPipe out;
    in.ConnectServer(HandleFrom(args[0]), support::NoHandle());
    out.ConnectServer(support::NoHandle(), HandleFrom(args[1]));
    Sender sender(out, kSeedFromChild, 31, total);
    Receiver receiver(in, kSeedToChild, 32, total);
    std::thread sending([&] { Send(sender, out); });
    Receive(receiver);
    sending.join();
    Report report{receiver.Checked().Received(), receiver.Checked().Matched(), receiver.Checked().Hashed().Value()};
    TPipe back;
    back.ConnectServer(support::NoHandle(), HandleFrom(args[2]));
    back.SendBytes(reinterpret_cast<unsigned char *>(&report), sizeof report);
    return back.Abort == 0 ? 0 : 3;
}

const PeerRole role{"pipe-load", PipeLoadPeer};

TEST(PipeLoad, BothWaysAtOnceWithAChildProcessEveryByteInOrder) {
    const std::uint64_t total = Scaled(256 * kMiB);
    TPipe out;
    ASSERT_EQ(out.Initialize(), 1);
    TPipe report;
    ASSERT_EQ(report.Initialize(), 1);
    {
        Peer child("pipe-load", {TextOf(out.PeerReadHandle), TextOf(out.PeerWriteHandle),
                                 TextOf(report.PeerWriteHandle), std::to_string(total)});
        ASSERT_TRUE(child.Started());
        DropPeerEnds(report);
        DropPeerEnds(out);
        // One port per direction: the receiving one takes over the read end.
        TPipe in;
        in.ConnectServer(out.ReadHandle, support::NoHandle());
        out.ReadHandle = support::NoHandle();

        Sender sender(out, kSeedToChild, 33, total);
        Receiver receiver(in, kSeedFromChild, 34, total);
        {
            // A stuck transfer ends when the child goes: its ends close, reads
            // see the end of the stream and writes fail.
            Watchdog watchdog(std::chrono::seconds(240), [&] { child.Kill(); });
            std::thread sending([&] { Send(sender, out); });
            Receive(receiver);
            sending.join();
            EXPECT_FALSE(watchdog.Fired()) << "the transfer stalled";
        }
        EXPECT_EQ(child.Wait(30), 0);
        Report atChild;
        auto *into = reinterpret_cast<unsigned char *>(&atChild);
        unsigned short got = 0;
        for (unsigned short n = 1; got < sizeof atChild && n != 0; got = static_cast<unsigned short>(got + n))
            n = report.ReadBytes(into + got, static_cast<unsigned short>(sizeof atChild - got));
        ASSERT_EQ(got, sizeof atChild) << "the child sent no report";

        CountTransfer("pipes", atChild.received, atChild.matched);
        CountTransfer("pipes", receiver.Checked().Received(), receiver.Checked().Matched());
        EXPECT_EQ(atChild.received, total);
        EXPECT_EQ(atChild.matched, total) << "first byte that differs, parent to child";
        EXPECT_EQ(atChild.hash, sender.Hashed().Value());
        EXPECT_EQ(receiver.Checked().Received(), total);
        EXPECT_EQ(receiver.Checked().Matched(), total) << "first byte that differs, child to parent";
        EXPECT_EQ(receiver.Overreads(), 0u);
        EXPECT_EQ(out.Abort, 0);
    }
}

} // namespace
} // namespace reliability
