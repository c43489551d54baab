// TTcpip over loopback, port against port, on every target: connecting and
// listening, taking and handing on clients, a peer that stops reading or
// closes, megabytes checked byte for byte, Abort from another thread, host
// names, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/abort_after.h"
#include "support/tcpip_loopback.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using namespace support;
using support::AbortAfter;
using support::AbortedWait;
using support::AbortWhileWaiting;
constexpr std::chrono::milliseconds kLimit = support::kLoopbackLimit;

std::string Dotted(std::uint32_t networkOrder) {
    unsigned char o[4];
    std::memcpy(o, &networkOrder, 4);
    return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

// Everything until the peer closes.
Bytes ReceiveAll(TTcpip &port) { return Receive(port, SIZE_MAX); }

TEST_F(Connected, BytesTravelBothWays) {
    Bytes hello = Pattern(10, 1);
    client.SendBytes(hello.data(), 10);
    unsigned char got[100];
    AbortAfter guard(server, kLimit);
    // One delivery of ten bytes, however much room the call offers.
    EXPECT_EQ(server.ReadBytes(got, 100), 10);
    EXPECT_EQ(Bytes(got, got + 10), hello);
    EXPECT_EQ(server.InCount, 0);

    Bytes reply = Pattern(3000, 2);
    Send(server, reply);
    EXPECT_EQ(Receive(client, reply.size()), reply);

    client.SendByte('!');
    EXPECT_EQ(server.ReadByte(), '!');
    EXPECT_EQ(server.Carrier(), 1);
    EXPECT_EQ(client.Carrier(), 1);
    EXPECT_EQ(server.Closed, 0);
}

TEST_F(Connected, TheServerRecordsTheAddresses) {
    EXPECT_EQ(Field(server.Socket), taken);
    EXPECT_STREQ(server.ClientAddress, "127.0.0.1");
    EXPECT_STREQ(server.ClientName, "127.0.0.1");
    EXPECT_EQ(server.LocalAddress, Dotted(server.LocalIP));
    EXPECT_NE(Field(server.ListenSocket), 0u);
}

TEST(Listening, ClientAddressReadsTheWildcardUntilAClientIsTaken) {
    TTcpip server;
    ASSERT_NE(Listen(server), 0);
    EXPECT_STREQ(server.ClientAddress, "0.0.0.0");
    EXPECT_EQ(server.LocalAddress, Dotted(server.LocalIP));
    EXPECT_EQ(server.WaitClient(), 0);
    EXPECT_EQ(Field(server.Socket), 0u);
}

TEST(Listening, TwoWaitingClientsAreTakenByTwoCalls) {
    TTcpip server;
    const unsigned short port = Listen(server);
    ASSERT_NE(port, 0);
    TTcpip first;
    TTcpip second;
    ASSERT_EQ(Connect(first, "127.0.0.1", port), 1);
    ASSERT_EQ(Connect(second, "localhost", port), 1);

    const unsigned short a = Accept(server);
    const unsigned short b = Accept(server);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(Field(server.Socket), b);
    EXPECT_STREQ(server.ClientAddress, "127.0.0.1");

    // Which is which: the first handle, given to a port of its own, reaches
    // the first client; the server's own connection, the second.
    TTcpip adopted;
    ASSERT_EQ(adopted.Initialize(0, a), 1);
    first.SendByte('1');
    second.SendByte('2');
    AbortAfter guardA(adopted, kLimit);
    AbortAfter guardS(server, kLimit);
    EXPECT_EQ(adopted.ReadByte(), '1');
    EXPECT_EQ(server.ReadByte(), '2');
}

// The listening port keeps listening while another port works the client.
TEST(Listening, AClientHandedToAnotherPortWorksThere) {
    TTcpip server;
    const unsigned short port = Listen(server);
    ASSERT_NE(port, 0);
    TTcpip client;
    ASSERT_EQ(Connect(client, "127.0.0.1", port), 1);
    const unsigned short handle = Accept(server);
    ASSERT_NE(handle, 0);

    TTcpip worker;
    ASSERT_EQ(worker.Initialize(port, handle), 1);
    EXPECT_EQ(Field(worker.Socket), handle);
    EXPECT_EQ(Field(worker.ListenSocket), 0u);
    // Handing on: the server lets go of the handle before its next client.
    EXPECT_EQ(server.WaitClient(), 0);
    EXPECT_EQ(Field(server.Socket), 0u);

    Bytes request = Pattern(500, 3);
    Send(client, request);
    EXPECT_EQ(Receive(worker, request.size()), request);
    Bytes answer = Pattern(700, 4);
    Send(worker, answer);
    EXPECT_EQ(Receive(client, answer.size()), answer);

    TTcpip next;
    ASSERT_EQ(Connect(next, "127.0.0.1", port), 1);
    EXPECT_NE(Accept(server), 0);
}

// A listener that takes no client holds only a few connections in its
// queue; the system answers no connect beyond them, and retries it for a
// minute or more before it gives up. Abort ends that wait with 0.
TEST(Listening, AbortEndsAConnectThatAFullQueueLeavesUnanswered) {
    TTcpip listener;
    const unsigned short port = Listen(listener);
    ASSERT_NE(port, 0);
    TTcpip queued[8];
    bool full = false;
    for (TTcpip &client : queued) {
        AbortAfter unanswered(client, 500ms);
        if (Connect(client, "127.0.0.1", port) == 0) {
            full = unanswered.Fired();
            break;
        }
    }
    if (!full)
        GTEST_SKIP() << "the system answered every connect: its queue never filled";
    TTcpip last;
    unsigned short result = 1;
    const AbortedWait wait = AbortWhileWaiting(last, [&] { result = Connect(last, "127.0.0.1", port); });
    EXPECT_TRUE(wait.waited) << "the connect returned before Abort was set";
    ASSERT_TRUE(wait.ended) << "the connect still waits after Abort was set";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Field(last.Socket), 0u) << "the socket that did not connect is closed";
}

// One server port, clients in turn: the first client's unread request and
// unsent reply stay with the first connection.
TEST_F(Connected, TheNextClientGetsNoneOfTheLastClientsBytes) {
    Bytes request = Pattern(30, 8);
    client.SendBytes(request.data(), 30);
    {
        AbortAfter guard(server, kLimit);
        EXPECT_EQ(server.ReadByte(), request[0]);
    }
    Bytes reply = Pattern(20, 9);
    server.BufferBytes(reply.data(), 20);
    ASSERT_NE(server.InCount, 0) << "the rest of the request is held";

    TTcpip next;
    ASSERT_EQ(Connect(next, "127.0.0.1", port), 1);
    ASSERT_NE(Accept(server), 0);
    EXPECT_EQ(server.InCount, 0);
    EXPECT_EQ(server.OutCount, 0);
    EXPECT_EQ(server.BytesReady(), 0);
    server.UnbufferBytes();
    next.SendByte('n');
    AbortAfter guard(server, kLimit);
    EXPECT_EQ(server.ReadByte(), 'n');
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(next.BytesReady(), 0) << "the first client's reply went to the next";
}

TEST_F(Connected, APeerThatClosesClosesThePortForGood) {
    client.ClosePort();
    AbortAfter guard(server, kLimit);
    EXPECT_EQ(server.ReadByte(), 0);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(server.Closed, 1);
    EXPECT_EQ(server.Carrier(), 0);
    EXPECT_EQ(server.BytesReady(), 0);
    unsigned char data[4];
    EXPECT_EQ(server.ReadBytes(data, 4), 0);

    // Closed is final: a new connection through the same object stays dead.
    server.ClosePort();
    TTcpip other;
    const unsigned short otherPort = Listen(other);
    ASSERT_NE(otherPort, 0);
    ASSERT_EQ(Connect(server, "127.0.0.1", otherPort), 1);
    ASSERT_NE(Accept(other), 0);
    other.SendByte('x');
    EXPECT_EQ(server.Carrier(), 0);
    EXPECT_EQ(server.ReadByte(), 0);
    server.SendByte('y');
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(other.BytesReady(), 0);
}

// The peer closes in the middle of a transfer: once it has sent 300,000
// bytes while the port reads, or once it has read 4 MiB while the port
// sends. The port finds the connection gone within the bound, without the
// guard's help, having read every byte sent before the close, in order; from
// then on every operation answers at once.
struct MidTransfer {
    const char *name;
    bool sending; // the port sends until it sees the close (else it reads)
};

class PeerClosesMidTransfer : public Connected, public ::testing::WithParamInterface<MidTransfer> {};

TEST_P(PeerClosesMidTransfer, ThePortFindsTheConnectionGone) {
    const bool sending = GetParam().sending;
    const Bytes data = Pattern(300000, 16);
    std::thread peer([&] {
        if (sending) {
            Bytes block(65535);
            for (std::size_t read = 0, n = 1; read < 4 * 1024 * 1024 && n != 0; read += n)
                n = server.ReadBytes(block.data(), static_cast<unsigned short>(block.size()));
        } else {
            for (std::size_t at = 0; at < data.size(); at += 60000)
                server.SendBytes(const_cast<unsigned char *>(data.data() + at), 60000);
        }
        server.ClosePort();
    });
    AbortAfter guard(client, kLimit);
    const auto start = std::chrono::steady_clock::now();
    Bytes got;
    if (sending)
        SendUntilClosed(client);
    else
        got = ReceiveAll(client);
    peer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(guard.Fired());
    if (!sending) {
        EXPECT_TRUE(got == data) << "every byte sent before the close arrives, in order: got " << got.size();
    }
    ExpectClosedAtOnce(client);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerClosesMidTransfer,
                         ::testing::Values(MidTransfer{"WhileThePortReads", false},
                                           MidTransfer{"WhileThePortSends", true}),
                         [](const ::testing::TestParamInfo<MidTransfer> &each) {
                             return std::string(each.param.name);
                         });

// What the peer sent before it went is all handed out once the port knows
// the connection is gone: the bytes in InBuffer, and the many more still
// waiting in the system when a send found the close.
TEST_F(Connected, BytesThatArrivedBeforeThePeerClosedAreStillRead) {
    Bytes last = Pattern(40000, 5);
    Send(client, last);
    client.ClosePort();
    {
        AbortAfter guard(server, kLimit);
        while (server.BytesReady() == 0 && !tcom::AbortRaised(server))
            std::this_thread::sleep_for(1ms);
    }
    // The port learns of the close by sending into it.
    unsigned char ping = 0;
    for (int i = 0; i < 1000 && server.Closed == 0; ++i) {
        server.SendBytes(&ping, 1);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(server.Closed, 1);
    EXPECT_EQ(server.Carrier(), 0);

    Bytes got;
    while (server.BytesReady() == 1 && got.size() < last.size())
        got.push_back(server.ReadByte());
    EXPECT_EQ(got.size(), last.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), last.begin()));
    EXPECT_EQ(server.BytesReady(), 0);
    EXPECT_EQ(server.ReadByte(), 0);
    unsigned char more[4];
    EXPECT_EQ(server.ReadBytes(more, 4), 0);
}

TEST_F(Connected, MegabytesArriveByteForByteThroughEveryOperation) {
    const Bytes data = Pattern(6 * 1024 * 1024, 6);
    const std::size_t byByte = 256 * 1024;        // BufferByte, then ReadByte
    const std::size_t byBuffer = 2 * 1024 * 1024; // BufferBytes
    std::thread sender([&] {
        std::size_t at = 0;
        for (; at < byByte; ++at)
            client.BufferByte(data[at]);
        for (std::size_t n = 1; at < byByte + byBuffer; n = n % 1500 + 1) {
            unsigned short piece = static_cast<unsigned short>(std::min(n, byByte + byBuffer - at));
            client.BufferBytes(const_cast<unsigned char *>(data.data() + at), piece);
            at += piece;
        }
        // Direct sends overtake buffered bytes: write those out first.
        client.UnbufferBytes();
        Send(client, Bytes(data.begin() + static_cast<long>(at), data.end()));
    });

    Bytes got;
    got.reserve(data.size());
    {
        AbortAfter guard(server, kLimit);
        while (got.size() < byByte && !tcom::AbortRaised(server))
            got.push_back(server.ReadByte());
    }
    Bytes rest = Receive(server, data.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    sender.join();
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), data.begin()).first - got.begin();
    EXPECT_EQ(client.OutCount, 0);
    EXPECT_EQ(client.Closed, 0);
}

// A peer that stops reading for a while holds the sender up and loses it
// nothing: once it reads again, every byte arrives, in order. Its receive
// window is the system's, or a few KB, so that the sends take a little at a
// time and then nothing; the sender sends in the largest pieces, or in runs
// of every way of sending in turn (each direct send after an UnbufferBytes,
// which keeps the order), and the peer reads likewise.
struct Pause {
    const char *name;
    int window; // the peer's receive buffer in bytes; 0, the system's
    std::chrono::milliseconds pause;
    bool everyWay;       // every way of sending and of reading, in runs
    unsigned short read; // the most a ReadBytes of the peer takes
};

class PeerStopsReading : public ::testing::TestWithParam<Pause> {};

// Runs of every way of sending, of sizes that vary from run to run.
void SendEveryWay(TTcpip &port, const Bytes &data) {
    unsigned char *at = const_cast<unsigned char *>(data.data());
    unsigned char *const end = at + data.size();
    for (std::size_t run = 0; at < end && !tcom::AbortRaised(port); ++run) {
        const std::size_t left = static_cast<std::size_t>(end - at);
        const auto size = static_cast<unsigned short>(std::min<std::size_t>(left, 1 + run * 7919 % 65535));
        switch (run % 4) {
        case 0:
            for (unsigned short i = 0; i < size % 300 + 1 && at < end; ++i)
                port.BufferByte(*at++);
            break;
        case 1:
            port.BufferBytes(at, size);
            at += size;
            break;
        case 2:
            port.UnbufferBytes();
            for (unsigned short i = 0; i < size % 300 + 1 && at < end; ++i)
                port.SendByte(*at++);
            break;
        default:
            port.UnbufferBytes();
            port.SendBytes(at, size);
            at += size;
        }
    }
    port.UnbufferBytes();
}

// Runs of ReadByte calls and ReadBytes of varying counts, until `count`
// bytes came or a read returned none.
Bytes ReceiveEveryWay(TTcpip &port, std::size_t count) {
    AbortAfter guard(port, kLimit);
    Bytes got;
    got.reserve(count);
    Bytes block(65535);
    for (std::size_t run = 0; got.size() < count && !tcom::AbortRaised(port); ++run) {
        const std::size_t left = count - got.size();
        if (run % 2 == 0) {
            for (std::size_t i = 0; i < std::min<std::size_t>(left, run % 300 + 1); ++i)
                got.push_back(port.ReadByte());
            continue;
        }
        const auto most = static_cast<unsigned short>(std::min<std::size_t>(left, 1 + run * 7919 % 65535));
        const unsigned short n = port.ReadBytes(block.data(), most);
        if (n == 0)
            break;
        got.insert(got.end(), block.begin(), block.begin() + n);
    }
    EXPECT_FALSE(guard.Fired()) << "timed out after " << got.size() << " of " << count << " bytes";
    return got;
}

// ReadBytes of at most `most` bytes until `count` came.
Bytes ReceiveInPieces(TTcpip &port, std::size_t count, unsigned short most) {
    AbortAfter guard(port, kLimit);
    Bytes got;
    got.reserve(count);
    Bytes block(most);
    while (got.size() < count) {
        const unsigned short n =
            port.ReadBytes(block.data(), static_cast<unsigned short>(std::min<std::size_t>(most, count - got.size())));
        if (n == 0)
            break;
        got.insert(got.end(), block.begin(), block.begin() + n);
    }
    EXPECT_FALSE(guard.Fired()) << "timed out after " << got.size() << " of " << count << " bytes";
    return got;
}

TEST_P(PeerStopsReading, HoldsTheSenderUpAndLosesNothing) {
    const Pause &c = GetParam();
    TTcpip peer;
    const unsigned short port = Listen(peer);
    ASSERT_NE(port, 0);
    if (c.window != 0)
        SetSocketBuffer(peer.ListenSocket, SocketBuffer::kReceive, c.window);
    TTcpip sender;
    ASSERT_EQ(Connect(sender, "127.0.0.1", port), 1);
    ASSERT_NE(Accept(peer), 0);

    const Bytes data = Pattern(8 * 1024 * 1024, 7);
    std::atomic<bool> sent{false};
    std::thread sending([&] {
        if (c.everyWay)
            SendEveryWay(sender, data);
        else
            Send(sender, data);
        sent = true;
    });
    std::this_thread::sleep_for(c.pause);
    const bool heldUp = !sent;
    const Bytes got = c.everyWay ? ReceiveEveryWay(peer, data.size()) : ReceiveInPieces(peer, data.size(), c.read);
    sending.join();
    EXPECT_TRUE(heldUp) << "the sender never waited: the pause was not felt";
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), data.begin()).first - got.begin();
    EXPECT_EQ(sender.Closed, 0);
    EXPECT_EQ(sender.OutCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerStopsReading,
                         ::testing::Values(Pause{"ForHalfASecond", 0, 500ms, false, 4096},
                                           Pause{"BehindAWindowOfAFewKilobytes", 4096, 300ms, false, 100},
                                           Pause{"ForSecondsWhileEveryWayOfSendingWaits", 0, 2s, true, 0}),
                         [](const ::testing::TestParamInfo<Pause> &each) { return std::string(each.param.name); });

// A wait that only Abort ends: nothing comes to read, or the peer reads
// nothing and the socket takes no more, so that every write path waits for
// room. Abort from another thread ends it with 0 and closes nothing; the
// bytes a write-out did not write stay for the next; and, once Abort is
// cleared, a port that waited for input reads on as before.
struct TcpWait {
    const char *name;
    bool full;               // the peer reads nothing, and the socket takes no more
    unsigned short buffered; // bytes in OutBuffer before the call
    bool keepsBuffered;      // the call leaves those bytes where they were
    unsigned (*call)(TTcpip &port);
};

class TcpAbort : public Connected, public ::testing::WithParamInterface<TcpWait> {};

TEST_P(TcpAbort, EndsTheWaitAndClosesNothing) {
    const TcpWait &c = GetParam();
    if (c.full)
        FillUp(client, server);
    Bytes held = Pattern(c.buffered, 15);
    client.BufferBytes(held.data(), c.buffered);
    unsigned result = 1;
    const AbortedWait wait = AbortWhileWaiting(client, [&] { result = c.call(client); });
    EXPECT_TRUE(wait.waited) << "the call returned before Abort was set";
    ASSERT_TRUE(wait.ended) << "the call still waits after Abort was set";
    EXPECT_EQ(result, 0u);
    if (c.keepsBuffered) {
        EXPECT_EQ(+client.OutCount, c.buffered) << "the bytes not written stay for the next write-out";
    }
    EXPECT_EQ(client.Closed, 0) << "Abort closes nothing";
    if (c.full)
        return;
    tcom::ClearAbort(client);
    server.SendByte('k');
    AbortAfter guard(client, kLimit);
    EXPECT_EQ(client.ReadByte(), 'k');
}

// The calls that return nothing answer 0, as the reads do once aborted.
INSTANTIATE_TEST_SUITE_P(Waits, TcpAbort,
                         ::testing::Values(TcpWait{"ReadByte", false, 0, true,
                                                   [](TTcpip &port) -> unsigned { return port.ReadByte(); }},
                                           TcpWait{"ReadBytes", false, 0, true,
                                                   [](TTcpip &port) -> unsigned {
                                                       unsigned char into[100];
                                                       return port.ReadBytes(into, 100);
                                                   }},
                                           TcpWait{"ReadBytesWithRoomForNone", false, 0, true,
                                                   [](TTcpip &port) -> unsigned {
                                                       unsigned char into[1];
                                                       return port.ReadBytes(into, 0);
                                                   }},
                                           TcpWait{"SendByte", true, 0, true,
                                                   [](TTcpip &port) -> unsigned {
                                                       port.SendByte(1);
                                                       return 0;
                                                   }},
                                           TcpWait{"SendBytes", true, 0, true,
                                                   [](TTcpip &port) -> unsigned {
                                                       Bytes data(1000, 0x5a);
                                                       port.SendBytes(data.data(), 1000);
                                                       return 0;
                                                   }},
                                           TcpWait{"UnbufferBytes", true, 100, true,
                                                   [](TTcpip &port) -> unsigned {
                                                       port.UnbufferBytes();
                                                       return 0;
                                                   }},
                                           TcpWait{"BufferBytes", true, 0, false,
                                                   [](TTcpip &port) -> unsigned {
                                                       Bytes data(1000, 0x5a);
                                                       port.BufferBytes(data.data(), 1000);
                                                       return 0;
                                                   }},
                                           TcpWait{"BufferByteThe128th", true, 127, false,
                                                   [](TTcpip &port) -> unsigned {
                                                       port.BufferByte(2);
                                                       return 0;
                                                   }}),
                         [](const ::testing::TestParamInfo<TcpWait> &each) { return std::string(each.param.name); });

// The peer stops reading, so both write paths end up waiting for room; Abort
// ends each wait. Nothing the socket took is lost or repeated, and the bytes
// OutBuffer still holds go out once the write-out is asked again.
TEST_F(Connected, AbortEndsASendThatWaitsForRoomAndLosesNothingTaken) {
    // The first stream's bytes are below 64, the filler's 64, the later ones
    // 128 and above, so the peer can tell where each ends.
    Bytes first = Pattern(64 * 1024 * 1024, 8);
    for (auto &b : first)
        b &= 0x3f;
    Bytes filler(4096, 0x40);
    Bytes held = Pattern(100, 9);
    Bytes after = Pattern(5000, 10);
    for (auto &b : held)
        b |= 0x80;
    for (auto &b : after)
        b |= 0x80;

    {
        AbortAfter abort(client, 500ms);
        Send(client, first);
        ASSERT_TRUE(abort.Fired()) << "the socket took 64 MB without the peer reading";
    }
    // A writer waits until the socket has a good share of room free, so the
    // aborted wait may leave a little: fill it to the brim.
    for (bool full = false; !full;) {
        tcom::ClearAbort(client);
        AbortAfter abort(client, 50ms);
        client.SendBytes(filler.data(), static_cast<unsigned short>(filler.size()));
        full = abort.Fired();
    }
    tcom::ClearAbort(client);
    client.BufferBytes(held.data(), 100);
    {
        AbortAfter abort(client, 200ms);
        client.UnbufferBytes();
        EXPECT_TRUE(abort.Fired());
    }
    ASSERT_GT(client.OutCount, 0);
    const std::size_t waiting = client.OutCount;
    EXPECT_TRUE(std::equal(client.OutBuffer, client.OutBuffer + waiting, held.end() - static_cast<long>(waiting)));

    tcom::ClearAbort(client);
    std::thread reader([&] {
        Bytes got = ReceiveAll(server);
        auto aborted = std::find_if(got.begin(), got.end(), [](unsigned char b) { return b >= 0x40; });
        EXPECT_TRUE(std::equal(got.begin(), aborted, first.begin()));
        Bytes tail(std::find_if(aborted, got.end(), [](unsigned char b) { return b != 0x40; }), got.end());
        Bytes expected = held;
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(tail.size(), expected.size());
        EXPECT_TRUE(tail == expected);
    });
    client.UnbufferBytes();
    EXPECT_EQ(client.OutCount, 0);
    Send(client, after);
    client.ClosePort();
    reader.join();
}

TEST(HostNames, ANameOrAnAddressReachesTheServerOrFailsClearly) {
    TTcpip server;
    const unsigned short port = Listen(server);
    ASSERT_NE(port, 0);
    struct Case {
        std::string host;
        unsigned short result;
    };
    // None leaves the machine: each is refused before any lookup, read as a
    // dotted address, or found in the hosts file ("localhost").
    const Case cases[] = {
        {"localhost", 1},
        {"127.0.0.1", 1},
        {"127.1", 1},
        // The address is read up to white space, on Windows too.
        {"127.0.0.1 trailing", 1},
        // A label longer than any name may have: no resolver is even asked.
        {std::string(64, 'x') + ".invalid", 0},
        {std::string(64, 'x') + ".example", 0},
        {"host.invalid", 0},
        {"", 0},
        {std::string(10000, 'h'), 0},
        {"999.1.1.1", 0},
        {"256.0.0.1", 0},
        {"1nosuchhost", 0},
        {"1abc", 0},
        {"127.0.0.1garbage", 0},
        {"a..b", 0},
        {".", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("host \"" + c.host.substr(0, 40) + "\"");
        TTcpip client;
        EXPECT_EQ(Connect(client, c.host, port), c.result);
        if (c.result == 1) {
            ASSERT_NE(Accept(server), 0);
            client.SendByte('n');
            AbortAfter guard(server, kLimit);
            EXPECT_EQ(server.ReadByte(), 'n');
        } else if (c.host.empty() || !(c.host[0] >= '0' && c.host[0] <= '9')) {
            EXPECT_EQ(Field(client.Socket), 0u) << "no socket without an address";
        }
    }
}

TEST(BadInput, ConnectionsThatCannotBeMadeFail) {
    support::RefusingPort refusing;
    ASSERT_NE(refusing.Number(), 0);
    TTcpip closedPort;
    EXPECT_EQ(Connect(closedPort, "127.0.0.1", refusing.Number()), 0);
    // The call closed the socket it could not connect: the port holds none,
    // and the same object connects once a server is there.
    EXPECT_EQ(Field(closedPort.Socket), 0u);
    EXPECT_EQ(closedPort.BytesReady(), 0);
    EXPECT_EQ(closedPort.Closed, 0);
    TTcpip server;
    const unsigned short port = Listen(server);
    ASSERT_NE(port, 0);
    EXPECT_EQ(Connect(closedPort, "127.0.0.1", port), 1);
    EXPECT_NE(Accept(server), 0);
    EXPECT_EQ(closedPort.Carrier(), 1);

    TTcpip portZero;
    EXPECT_EQ(Connect(portZero, "127.0.0.1", 0), 0);
}

TEST(BadInput, AListeningPortCannotBeTakenTwice) {
    TTcpip first;
    const unsigned short port = Listen(first);
    ASSERT_NE(port, 0);
    TTcpip second;
    EXPECT_EQ(second.Initialize(port, 0), 0);
    EXPECT_EQ(second.WaitClient(), 0);

    // Port 0 lets the system choose.
    TTcpip anyPort;
    EXPECT_EQ(anyPort.Initialize(0, 0), 1);
}

TEST(BadInput, WaitClientOnAPortThatNeverListenedTakesNothing) {
    TTcpip never;
    EXPECT_EQ(never.WaitClient(), 0);
    EXPECT_EQ(Field(never.Socket), 0u);
}

TEST_F(Connected, EveryOperationAfterClosePortReturnsAtOnce) {
    client.SendByte('q');
    server.ClosePort();
    EXPECT_EQ(Field(server.Socket), 0u);
    EXPECT_EQ(Field(server.ListenSocket), 0u);
    unsigned char data[300] = {};
    EXPECT_EQ(server.BytesReady(), 0);
    EXPECT_EQ(server.ReadByte(), 0);
    EXPECT_EQ(server.ReadBytes(data, 10), 0);
    server.SendByte('a');
    server.SendBytes(data, 10);
    server.UnbufferBytes();
    // Buffered bytes are kept, up to a full buffer, and nothing spins.
    server.BufferBytes(data, 300);
    EXPECT_EQ(server.OutCount, 128);
    server.BufferByte('b');
    EXPECT_EQ(server.OutCount, 128);
    server.ClearOutbound();
    EXPECT_EQ(server.OutCount, 0);
    server.ClearInbound();
    EXPECT_EQ(server.WaitClient(), 0);
    EXPECT_EQ(server.Carrier(), 1);
    server.ClosePort();
}

} // namespace
