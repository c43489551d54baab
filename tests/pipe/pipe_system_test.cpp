// The pipe transport over real pipes, with a real second process
// (pipe_child) that joins with ConnectServer using the handles it inherited.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/child.h"
#include "tcom/pipe.h"

namespace {

using support::Bytes;
using support::Field;
using support::Pattern;

Bytes Flipped(Bytes bytes) {
    for (unsigned char &byte : bytes)
        byte = static_cast<unsigned char>(~byte);
    return bytes;
}

// Reads until n bytes came or a read delivers nothing (end of stream).
Bytes ReadExactly(TPipe &port, std::size_t n) {
    Bytes got(n);
    std::size_t have = 0;
    while (have < n) {
        std::size_t want = n - have < 65535 ? n - have : 65535;
        unsigned short one = port.ReadBytes(got.data() + have, static_cast<unsigned short>(want));
        if (one == 0)
            break;
        have += one;
    }
    got.resize(have);
    return got;
}

bool ReadyWithin(TPipe &port, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (port.BytesReady() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls until a peek fails: the writer has gone and nothing waits.
bool GoneWithin(TPipe &port, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (port.BytesReady() == 0 && port.Abort == 1)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The application's side: a created port and the child serving its peer
// ends. Once the child holds its copies, the parent closes its own, so that
// the child's exit is the parent's end of stream.
class PipeChild : public ::testing::Test {
protected:
    void Start(TPipe &pipe, support::Child &started, const char *mode) {
        ASSERT_EQ(pipe.Initialize(), 1);
        started =
            support::Start(support::ProgramBeside("pipe_child"), {support::HandleArgument(pipe.PeerReadHandle),
                                                                  support::HandleArgument(pipe.PeerWriteHandle), mode});
        ASSERT_GE(started.id, 0) << "pipe_child did not start";
        support::Close(pipe.PeerReadHandle);
        support::Close(pipe.PeerWriteHandle);
        pipe.PeerReadHandle = support::NoHandle();
        pipe.PeerWriteHandle = support::NoHandle();
    }
    void Start(const char *mode) { Start(*port, child, mode); }

    // Closing the port is the child's end of stream; a child that does not
    // take it is ended.
    void TearDown() override {
        port.reset();
        int code;
        if (child.id >= 0 && !support::WaitExit(child, 10, &code)) {
            ADD_FAILURE() << "pipe_child did not exit after its input closed";
            support::Kill(child);
        }
    }

    std::unique_ptr<TPipe> port = std::make_unique<TPipe>();
    support::Child child;
};

TEST_F(PipeChild, BytesTravelBothWaysInOrder) {
    Start("flip");
    unsigned char some[3] = {'a', 'b', 'c'};
    port->SendByte('x');
    port->SendBytes(some, 3);
    port->BufferBytes(some, 2);
    port->BufferByte('z');
    port->UnbufferBytes();
    EXPECT_EQ(port->OutCount, 0);
    ASSERT_TRUE(ReadyWithin(*port, std::chrono::seconds(10)));
    EXPECT_EQ(port->ReadByte(), static_cast<unsigned char>(~'x'));
    EXPECT_EQ(ReadExactly(*port, 6), Flipped(Bytes{'a', 'b', 'c', 'a', 'b', 'z'}));
    EXPECT_EQ(port->Abort, 0);
}

TEST_F(PipeChild, MegabytesTravelBothWaysAtOnceIntact) {
    Start("echo");
    const Bytes sent = Pattern(4 << 20, 7);
    // The writer sends in every way the port offers while this thread reads:
    // both pipes are full at once, and neither side may lose or reorder a byte.
    std::thread writer([&] {
        std::size_t at = 0;
        for (int round = 0; at < sent.size(); ++round) {
            std::size_t n = std::min<std::size_t>(sent.size() - at, round % 3 == 0 ? 65535 : 1 + round * 37 % 5000);
            auto *data = const_cast<unsigned char *>(sent.data() + at);
            if (round % 3 == 1) {
                port->BufferBytes(data, static_cast<unsigned short>(n));
                port->UnbufferBytes();
            } else if (n == 1) {
                port->SendByte(*data);
            } else {
                port->SendBytes(data, static_cast<unsigned short>(n));
            }
            at += n;
        }
    });
    Bytes received = ReadExactly(*port, sent.size());
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the bytes came back changed";
    EXPECT_EQ(port->Abort, 0);
}

TEST_F(PipeChild, CountsOfZeroAndTheLargest) {
    Start("echo");
    unsigned char three[3] = {1, 2, 3};
    port->SendBytes(three, 0);
    port->SendBytes(three, 3);
    ASSERT_TRUE(ReadyWithin(*port, std::chrono::seconds(10)));
    unsigned char got[10] = {};
    EXPECT_EQ(port->ReadBytes(got, 0), 0);
    EXPECT_EQ(ReadExactly(*port, 3), (Bytes{1, 2, 3})) << "a send of 0 bytes sent nothing, a read of 0 took nothing";

    const Bytes largest = Pattern(65535, 3);
    std::thread writer([&] { port->SendBytes(const_cast<unsigned char *>(largest.data()), 65535); });
    Bytes back = ReadExactly(*port, 65535);
    writer.join();
    EXPECT_TRUE(back == largest);
    EXPECT_EQ(port->Abort, 0);
}

TEST_F(PipeChild, TheChildsExitIsSeenAndNothingHangsAfterIt) {
    Start("quit");
    port->SendByte('q');
    EXPECT_EQ(port->ReadByte(), 'q');
    int code = -1;
    ASSERT_TRUE(support::WaitExit(child, 10, &code));
    EXPECT_EQ(code, 0);

    EXPECT_EQ(port->BytesReady(), 0);
    EXPECT_EQ(port->Abort, 1) << "a failed peek tells the port its peer has gone";
    unsigned char buffer[16] = {};
    EXPECT_EQ(port->ReadByte(), 0);
    EXPECT_EQ(port->ReadBytes(buffer, sizeof buffer), 0);

    // Each write into the broken pipe returns at once, with Abort set, and
    // raises no signal that would end this process.
    port->Abort = 0;
    port->SendByte('a');
    EXPECT_EQ(port->Abort, 1);
    port->Abort = 0;
    port->SendBytes(buffer, sizeof buffer);
    EXPECT_EQ(port->Abort, 1);
    port->Abort = 0;
    port->BufferBytes(buffer, 10);
    port->UnbufferBytes();
    EXPECT_EQ(port->Abort, 1);
    EXPECT_EQ(port->OutCount, 10) << "the bytes not written stay buffered";
}

// A child that holds its ends and is killed while the port waits on it: the
// wait ends within the bound, the port tells that its peer has gone, and
// nothing the child never took is lost.
class PipeChildKilled : public PipeChild {
protected:
    // Kills the child while `ours` runs; `ours` must be done within the bound.
    template <class Ours>
    void KillChildWhile(Ours ours) {
        Start("hold");
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            support::Terminate(child);
        });
        const auto start = std::chrono::steady_clock::now();
        ours();
        killer.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
        int code = -1;
        ASSERT_TRUE(support::WaitExit(child, 10, &code));
        EXPECT_EQ(code, 128 + 9) << "the child ended as killed";
    }

    static constexpr std::chrono::seconds kBound{10};
};

TEST_F(PipeChildKilled, WhileThePortReads) {
    KillChildWhile([&] {
        unsigned char block[100];
        EXPECT_EQ(port->ReadBytes(block, sizeof block), 0);
        EXPECT_EQ(port->ReadByte(), 0);
    });
    EXPECT_EQ(port->BytesReady(), 0);
    EXPECT_EQ(port->Abort, 1) << "a failed peek tells that the peer has gone";
}

// The child reads nothing, so the pipe fills and the sends wait for room
// until the kill breaks the pipe.
TEST_F(PipeChildKilled, WhileThePortSends) {
    const Bytes block = Pattern(65535);
    KillChildWhile([&] {
        for (std::uint64_t sent = 0; !tcom::AbortRaised(*port) && sent < (1ull << 34); sent += block.size())
            port->SendBytes(const_cast<unsigned char *>(block.data()), static_cast<unsigned short>(block.size()));
    });
    EXPECT_EQ(port->Abort, 1) << "a failed write tells that the peer has gone";

    unsigned char byte = 1;
    const auto start = std::chrono::steady_clock::now();
    tcom::ClearAbort(*port);
    port->SendBytes(&byte, 1);
    EXPECT_EQ(port->Abort, 1);
    port->BufferByte(byte);
    tcom::ClearAbort(*port);
    port->UnbufferBytes();
    EXPECT_EQ(port->Abort, 1);
    EXPECT_EQ(port->OutCount, 1) << "the byte not written stays for a later write-out";
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
}

TEST_F(PipeChild, AChildStartedLaterHoldsNoneOfThePortsOwnEnds) {
    Start("echo");
    auto other = std::make_unique<TPipe>();
    support::Child unrelated;
    Start(*other, unrelated, "echo");

    port->SendByte(1);
    EXPECT_EQ(port->ReadByte(), 1);

    // The parent's write end is the only one: closing it ends the first
    // child's input, even though the unrelated child started after this port
    // was made and still runs.
    support::Close(port->WriteHandle);
    port->WriteHandle = support::NoHandle();
    int code = -1;
    EXPECT_TRUE(support::WaitExit(child, 10, &code)) << "another process holds the port's write end";
    EXPECT_TRUE(GoneWithin(*port, std::chrono::seconds(10))) << "another process holds the inbound pipe's write end";

    other->SendByte(2);
    EXPECT_EQ(other->ReadByte(), 2) << "the unrelated child still serves its own port";
    other.reset();
    EXPECT_TRUE(support::WaitExit(unrelated, 10, &code));
    support::Kill(unrelated);
}

TEST(PipeJoined, ASecondPortInTheSameProcessTalksBothWays) {
    TPipe created;
    ASSERT_EQ(created.Initialize(), 1);
    for (void *handle : {created.ReadHandle, created.WriteHandle, created.PeerReadHandle, created.PeerWriteHandle})
        EXPECT_NE(handle, support::NoHandle());
    {
        TPipe joined;
        EXPECT_EQ(joined.ConnectServer(created.PeerReadHandle, created.PeerWriteHandle), 1);
        // The joined port owns the peer ends now and closes them.
        created.PeerReadHandle = support::NoHandle();
        created.PeerWriteHandle = support::NoHandle();

        unsigned char hello[5] = {'h', 'e', 'l', 'l', 'o'};
        created.SendBytes(hello, 5);
        ASSERT_TRUE(ReadyWithin(joined, std::chrono::seconds(10)));
        EXPECT_EQ(ReadExactly(joined, 5), Bytes(hello, hello + 5));
        joined.SendByte('!');
        joined.BufferBytes(hello, 2);
        joined.UnbufferBytes();
        ASSERT_TRUE(ReadyWithin(created, std::chrono::seconds(10)));
        EXPECT_EQ(ReadExactly(created, 3), (Bytes{'!', 'h', 'e'}));
        EXPECT_EQ(Field(joined.PeerReadHandle), support::NoHandle());
        EXPECT_EQ(Field(joined.PeerWriteHandle), support::NoHandle());
    }
    EXPECT_TRUE(GoneWithin(created, std::chrono::seconds(10))) << "the joined port's end closed with it";
}

// Two ports of this process, one created and one joined to its peer ends,
// which it then owns.
class PipePair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(created.Initialize(), 1);
        ASSERT_EQ(joined.ConnectServer(created.PeerReadHandle, created.PeerWriteHandle), 1);
        created.PeerReadHandle = support::NoHandle();
        created.PeerWriteHandle = support::NoHandle();
    }

    TPipe created;
    TPipe joined;
};

// Counts of 0 with a null pointer do nothing, and a read of 0 while bytes
// wait takes none of them; 65535 bytes sent at once arrive whole; 65535
// buffered leave in 511 full buffers with 127 held; a read of up to 65535
// takes all that waits.
TEST_F(PipePair, CountsAtTheirLimits) {

    created.SendBytes(nullptr, 0);
    created.BufferBytes(nullptr, 0);
    EXPECT_EQ(created.OutCount, 0);

    Bytes data = Pattern(65535, 4);
    std::thread whole([&] { EXPECT_TRUE(ReadExactly(joined, 65535) == data) << "SendBytes of 65535"; });
    created.SendBytes(data.data(), 65535);
    whole.join();
    const Bytes written(data.begin(), data.end() - 127);
    std::thread buffered(
        [&] { EXPECT_TRUE(ReadExactly(joined, written.size()) == written) << "BufferBytes of 65535"; });
    created.BufferBytes(data.data(), 65535);
    buffered.join();
    EXPECT_EQ(created.OutCount, 127);
    created.ClearOutbound();

    joined.SendBytes(data.data(), 3000);
    ASSERT_TRUE(ReadyWithin(created, std::chrono::seconds(10)));
    EXPECT_EQ(created.ReadBytes(nullptr, 0), 0);
    Bytes into(65535);
    EXPECT_EQ(created.ReadBytes(into.data(), 65535), 3000) << "a read of 0 took nothing; a read takes all that waits";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 3000, into.begin()));
}

// A read of none waits, as any read does, for a first byte, and leaves it;
// once the writer has gone it returns at once.
TEST_F(PipePair, AReadOfNoneWaitsForAByteAndLeavesIt) {

    std::atomic<bool> sent{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sent = true;
        created.SendByte('w');
    });
    unsigned char into[1] = {};
    EXPECT_EQ(joined.ReadBytes(into, 0), 0);
    EXPECT_TRUE(sent) << "the read of none returned before a byte came";
    writer.join();
    EXPECT_EQ(joined.ReadByte(), 'w');

    support::Close(created.WriteHandle);
    created.WriteHandle = support::NoHandle();
    EXPECT_EQ(joined.ReadBytes(into, 0), 0);
}

TEST(PipeJoined, HandlesThatAreNotPipesFailWithoutHarm) {
    struct Case {
        const char *what;
        void *read;
        void *write;
        bool writesFail;
    };
    // A handle value no process of ours has opened.
    void *never = reinterpret_cast<void *>(static_cast<std::intptr_t>(0x3fff0));
    const Case cases[] = {
        {"the null device", support::OpenNullDevice(), support::OpenNullDevice(), false},
        {"handles never opened", never, never, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TPipe port;
        EXPECT_EQ(port.ConnectServer(c.read, c.write), 1);
        EXPECT_EQ(port.BytesReady(), 0);
        EXPECT_EQ(port.Abort, 1);
        unsigned char buffer[8] = {};
        EXPECT_EQ(port.ReadByte(), 0);
        EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0);
        port.Abort = 0;
        port.SendBytes(buffer, sizeof buffer);
        EXPECT_EQ(port.Abort, c.writesFail ? 1 : 0);
        if (c.read == never) {
            port.ReadHandle = support::NoHandle();
            port.WriteHandle = support::NoHandle();
        }
    }
}

} // namespace
