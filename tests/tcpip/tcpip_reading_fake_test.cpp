// Reading from a TCP/IP port on the scripted platform: fetches, the waiting
// refill, Abort, and the peer's close.
#include "tcpip/fake_port.h"

namespace tcpip_test {
namespace {

using fake::Delivers;

using Reading = TcpipFake;

// A fetch asks for up to 2048 bytes and keeps what came: InCount is the number of bytes still
// held, InIndex the place of the next one to hand out.
TEST_F(Reading, BytesReadyFetchesOneDeliveryIntoTheBuffer) {
    TTcpip port;
    Connect(port);
    Peer().recvs = {Delivers(Text("hello"))};

    EXPECT_EQ(port.BytesReady(), 1);
    ASSERT_EQ(fake::Count("recv"), 1);
    EXPECT_EQ(fake::Calls("recv")[0].args, (std::vector<std::uintptr_t>{kConnection, 2048, 0}));
    EXPECT_EQ(port.InCount, 5);
    EXPECT_EQ(port.InIndex, 0);
    EXPECT_EQ(fake::Bytes(port.InBuffer, port.InBuffer + 5), Text("hello"));

    // Held bytes answer without asking the socket again.
    EXPECT_EQ(port.BytesReady(), 1);
    // The count is still 1, so the second answer came from InCount alone.
    EXPECT_EQ(fake::Count("recv"), 1);
}

// Finding nothing is no error and leaves the port open. The end of the stream and the four
// failures each set Closed, and Carrier drops with it. No outcome may leave bytes counted as held.
TEST_F(Reading, EachFetchOutcomeLeavesClosedAsItShould) {
    struct Case {
        const char *what;
        fake::Step step;
        unsigned short closed;
    };
    const Case cases[] = {
        {"nothing yet", fake::WouldBlock(), 0},
        {"peer closed", fake::PeerCloses(), 1},
        {"reset", fake::Resets(), 1},
        {"aborted by the system", fake::Fails(10053), 1},
        {"not connected", fake::Fails(10057), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round needs a clean script and call log, since the peer's steps and the counts
        // would otherwise carry over from the round before.
        fake::Reset();
        TTcpip port;
        Connect(port);
        Peer().recvs = {c.step};
        EXPECT_EQ(port.BytesReady(), 0);
        EXPECT_EQ(port.Closed, c.closed);
        EXPECT_EQ(port.Carrier(), c.closed ? 0 : 1);
        EXPECT_EQ(port.InCount, 0);
        // The port is destroyed at the end of the round; with Socket at 0 it no longer holds the
        // connection by then.
        port.Socket = 0;
    }
}

TEST_F(Reading, NothingIsAskedOfAPortWithoutSocketOrUnderAbort) {
    TTcpip idle;
    unsigned char data[4];
    EXPECT_EQ(idle.BytesReady(), 0);
    EXPECT_EQ(idle.ReadByte(), 0);
    EXPECT_EQ(idle.ReadBytes(data, 4), 0);

    TTcpip aborted;
    Connect(aborted);
    // The two bytes are put in by hand, so a read that ignored Abort would have 'q' to return at
    // once, without any fetch.
    aborted.Abort = 1;
    aborted.InCount = 2;
    aborted.InBuffer[0] = 'q';
    EXPECT_EQ(aborted.BytesReady(), 0);
    EXPECT_EQ(aborted.ReadByte(), 0);
    EXPECT_EQ(aborted.ReadBytes(data, 4), 0);
    EXPECT_EQ(aborted.InCount, 2); // held, not handed out
    EXPECT_EQ(aborted.InIndex, 0);

    // Covers both ports: neither the missing socket nor Abort let a call through to recv.
    EXPECT_EQ(fake::Count("recv"), 0);
    // Once Abort is cleared, the held byte comes out, so the refused reads above did not consume
    // it.
    aborted.Abort = 0;
    EXPECT_EQ(aborted.ReadByte(), 'q');
}

// After a fetch that found nothing, the refill sleeps in the system until
// the socket has something to read, a millisecond at a time; it fetches again
// only once a wait ends otherwise than by its time running out: bytes came,
// or a signal cut it short.
TEST_F(Reading, ReadByteWaitsInTheSystemUntilTheSocketHasBytes) {
    struct Case {
        const char *what;
        int waitError; // of the first wait
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"two waits time out, bytes come during the third", 0, {"recv", "select", "select", "select", "recv"}},
        {"the first wait is interrupted", WSAEINTR, {"recv", "select", "recv", "select", "select", "recv"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        TTcpip port;
        Connect(port);
        Peer().waitError = c.waitError;
        // The hook acts before the select it sees is answered. Clearing waitError at the second
        // select makes that one time out, so only the first is interrupted; a delivery added at
        // the third ends that same wait, and the recv after it gets "xy".
        fake::OnCall([](const fake::Call &call) {
            if (call.name != "select")
                return;
            if (fake::Count("select") == 2)
                Peer().waitError = 0;
            if (fake::Count("select") == 3)
                Peer().recvs.push_back(Delivers(Text("xy")));
        });

        EXPECT_EQ(port.ReadByte(), 'x');
        EXPECT_EQ(CallNames(), c.calls);
        // The last number is the time-out in microseconds: 1000 is the one millisecond after which
        // Abort is looked at again.
        for (const auto &wait : Selects())
            EXPECT_EQ(wait, (std::vector<std::uintptr_t>{kConnection, 0, 0, 1000}));
        // The rest of the same delivery, served from the buffer; nothing more is scripted.
        EXPECT_EQ(port.ReadByte(), 'y');
        EXPECT_EQ(port.InCount, 0);
        EXPECT_EQ(port.Closed, 0);
        EXPECT_EQ(fake::Count("Sleep"), 0);
    }
}

TEST_F(Reading, BytesReadyNeverWaits) {
    TTcpip port;
    Connect(port);
    // With no step scripted, recv finds nothing, which sends ReadByte into select but must make
    // BytesReady return.
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"recv"}));
}

// Abort is tested after every wait of a millisecond, and ends the refill
// with no further fetch.
TEST_F(Reading, AbortSetDuringTheWaitEndsIt) {
    TTcpip port;
    Connect(port);
    // Abort is raised at the fifth select, so the count proves that no sixth wait begins.
    AbortAfter(port, "select", 5);
    unsigned char data[4];
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(fake::Count("recv"), 1);
    EXPECT_EQ(fake::Count("select"), 5);

    // Abort has to be lowered first, or ReadBytes would return 0 without fetching or waiting. It
    // then makes one fetch and three waits, which brings the totals to 2 and 8.
    port.Abort = 0;
    AbortAfter(port, "select", 3);
    EXPECT_EQ(port.ReadBytes(data, 4), 0);
    EXPECT_EQ(fake::Count("recv"), 2);
    EXPECT_EQ(fake::Count("select"), 8);
    // An abort ends the call, not the connection.
    EXPECT_EQ(port.Closed, 0);
}

TEST_F(Reading, APeerThatClosesDuringTheWaitEndsItForGood) {
    TTcpip port;
    Connect(port);
    Peer().recvs = {fake::WouldBlock(), fake::PeerCloses()};
    unsigned char data[4];
    EXPECT_EQ(port.ReadBytes(data, 4), 0);
    EXPECT_EQ(port.Closed, 1);
    EXPECT_EQ(port.Carrier(), 0);
    // With Closed set and nothing held, these two return at once; the recv count stays at the two
    // fetches made by ReadBytes.
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(fake::Count("recv"), 2);
}

// Bytes the peer sent before it closed are its last words: those held in
// InBuffer and those still waiting in the system when a send found the close
// are handed out, and only then do reads come back empty, however the system
// reports the end.
TEST_F(Reading, BytesSentBeforeTheCloseAreHandedOutWhenASendFoundIt) {
    struct Case {
        const char *what;
        fake::Step end;
    };
    const Case cases[] = {
        {"end of stream", fake::PeerCloses()},
        {"reset", fake::Resets()},
        {"nothing more", fake::WouldBlock()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        WatchedPort port;
        Connect(port);
        Peer().recvs = {Delivers(Text("abcd")), Delivers(Text("ef")), c.end};
        Peer().sends = {fake::Resets()};
        // This fetch must come before the send: it puts "abcd" in InBuffer, while "ef" stays in
        // the system when the send meets the reset.
        ASSERT_EQ(port.BytesReady(), 1);
        unsigned char reply = '!';
        port.SendBytes(&reply, 1);
        ASSERT_EQ(port.Closed, 1);

        unsigned char data[8] = {};
        EXPECT_EQ(port.Carrier(), 0);
        EXPECT_EQ(port.BytesReady(), 1);
        EXPECT_EQ(port.ReadByte(), 'a');
        EXPECT_EQ(port.ReadBytes(data, 2), 2);
        EXPECT_EQ(fake::Bytes(data, data + 2), Text("bc"));
        // Eight bytes are asked for but only 'd' is held, and a read that got something is not
        // topped up from the socket.
        EXPECT_EQ(port.ReadBytes(data, 8), 1);
        EXPECT_EQ(data[0], 'd');
        EXPECT_EQ(fake::Count("recv"), 1) << "held bytes first";
        // The buffer is empty now, so this read fetches even though Closed is already 1.
        EXPECT_EQ(port.ReadBytes(data, 8), 2);
        EXPECT_EQ(fake::Bytes(data, data + 2), Text("ef"));
        // The third recv meets the end. On a closed port "nothing yet" counts as the end too,
        // since no more can come, and the reads below must not wait for it.
        EXPECT_EQ(port.BytesReady(), 0);
        EXPECT_EQ(port.ReadByte(), 0);
        EXPECT_EQ(port.ReadBytes(data, 8), 0);
        EXPECT_EQ(fake::Count("recv"), 3) << "no recv once the input has ended";
        EXPECT_EQ(port.Closed, 1);
        EXPECT_EQ(fake::Count("send"), 1);
        port.Socket = 0;
    }
}

TEST_F(Reading, ReadBytesHandsOutAtMostOneDelivery) {
    TTcpip port;
    Connect(port);
    Peer().recvs = {Delivers(Pattern(10)), Delivers(Pattern(3, 2))};
    unsigned char data[100];

    EXPECT_EQ(port.ReadBytes(data, 100), 10);
    EXPECT_EQ(fake::Bytes(data, data + 10), Pattern(10));
    EXPECT_EQ(port.InCount, 0);
    EXPECT_EQ(fake::Count("recv"), 1);

    // Two of the three bytes go out, then the one left. The second call returns 1 rather than
    // waiting to fill its two, and needs no new recv.
    EXPECT_EQ(port.ReadBytes(data, 2), 2);
    EXPECT_EQ(port.ReadBytes(data + 2, 2), 1);
    EXPECT_EQ(fake::Bytes(data, data + 3), Pattern(3, 2));
    EXPECT_EQ(fake::Count("recv"), 2);
}

TEST_F(Reading, ReadBytesOfNoneWaitsForADeliveryAndKeepsIt) {
    TTcpip port;
    Connect(port);
    Peer().recvs = {fake::WouldBlock(), Delivers(Text("kept!"))};
    unsigned char data[1];
    // A count of 0 still goes through the refill: the first fetch finds nothing, the call waits,
    // and the second brings five bytes, all of which stay held.
    EXPECT_EQ(port.ReadBytes(data, 0), 0);
    EXPECT_EQ(port.InCount, 5);
    EXPECT_EQ(port.ReadByte(), 'k');
}

TEST_F(Reading, AFetchTakesAtMostAWholeBufferAndLeavesTheRestForTheNext) {
    TTcpip port;
    Connect(port);
    const fake::Bytes sent = Pattern(3000);
    // One delivery larger than the buffer: the first recv takes 2048 bytes, the second the
    // remaining 952.
    Peer().recvs = {Delivers(sent)};

    fake::Bytes got;
    unsigned char data[4096];
    while (got.size() < sent.size()) {
        unsigned short n = port.ReadBytes(data, sizeof data);
        // Stops the test on an empty read, which would otherwise keep the loop going without
        // progress.
        ASSERT_GT(n, 0);
        got.insert(got.end(), data, data + n);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(fake::Calls("recv")[0].data.size(), 2048u);
    EXPECT_EQ(fake::Count("recv"), 2);
}

TEST_F(Reading, ClearInboundForgetsHeldBytesWithoutTouchingTheSocket) {
    TTcpip port;
    Connect(port);
    Peer().recvs = {Delivers(Text("old")), Delivers(Text("new"))};
    // Taking 'o' leaves "ld" held and InIndex at 1.
    ASSERT_EQ(port.ReadByte(), 'o');
    port.ClearInbound();
    EXPECT_EQ(port.InCount, 0);
    // Only the count is cleared; InIndex keeps its old value until the next fetch. That fetch must
    // start over at the front, or the read below would give 'e' instead of 'n'.
    EXPECT_EQ(port.InIndex, 1);
    EXPECT_EQ(fake::Count("recv"), 1);
    EXPECT_EQ(port.ReadByte(), 'n');
}

TEST_F(Reading, CarrierLooksAtClosedAlone) {
    TTcpip port;
    // A port that was never connected reports a carrier as well, because Closed is still 0.
    EXPECT_EQ(port.Carrier(), 1);
    port.Abort = 1;
    EXPECT_EQ(port.Carrier(), 1);
    port.Closed = 1;
    EXPECT_EQ(port.Carrier(), 0);
    // Carrier answers from the field without any system call.
    EXPECT_TRUE(fake::Log().empty());
}

} // namespace
} // namespace tcpip_test
