// Writing to a TCP/IP port on the scripted platform: direct sends, the
// buffered write-out, partial and refused sends, Abort.
#include <algorithm>

#include "tcpip/fake_port.h"

namespace tcpip_test {
namespace {

using fake::Takes;
using fake::WouldBlock;

using Writing = TcpipFake;

// Every wait of a write loop: a select for room to write on the connection,
// of at most a millisecond.
const std::vector<std::uintptr_t> kWaitForRoom{0, TcpipFake::kConnection, 0, 1000};

// How many waits for room were made; each must be kWaitForRoom.
std::size_t WaitsForRoom() {
    std::vector<std::vector<std::uintptr_t>> waits = Selects();
    for (const auto &wait : waits)
        EXPECT_EQ(wait, kWaitForRoom);
    return waits.size();
}

TEST_F(Writing, APartialSendWaitsForRoomAsksCarrierOnceAndSendsTheRest) {
    WatchedPort port;
    Connect(port);
    fake::Bytes data = Pattern(300);
    Peer().sends = {Takes(100)};

    port.SendBytes(data.data(), 300);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"send", "select", "send"}));
    EXPECT_EQ(WaitsForRoom(), 1u);
    EXPECT_EQ(fake::Count("Sleep"), 0);
    EXPECT_EQ(port.carriers, 1);
    EXPECT_EQ(fake::Calls("send")[1].data, fake::Bytes(data.begin() + 100, data.end()));
    EXPECT_EQ(Peer().sent, data);
}

// A socket that cannot take the bytes yet gets them once it has room:
// dropping them would cut a hole in the middle of the stream. The wait for
// room goes on a millisecond at a time (a would-block step is a wait whose
// time ran out), and the send follows only once there is room.
TEST_F(Writing, DirectSendsRetryAfterWouldBlockOnceThereIsRoom) {
    WatchedPort port;
    Connect(port);
    fake::Bytes data = Pattern(50);
    Peer().sends = {WouldBlock(), WouldBlock(), Takes(20), WouldBlock()};
    port.SendBytes(data.data(), 50);
    EXPECT_EQ(Peer().sent, data);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"send", "select", "select", "send", "select", "select", "send"}));
    EXPECT_EQ(WaitsForRoom(), 4u);
    EXPECT_EQ(port.carriers, 2) << "once per send that left bytes";
    EXPECT_EQ(port.Closed, 0);

    fake::Reset();
    Peer().sends = {WouldBlock(), WouldBlock()};
    port.SendByte('z');
    EXPECT_EQ(Peer().sent, Text("z"));
    EXPECT_EQ(fake::Count("send"), 2);
    EXPECT_EQ(WaitsForRoom(), 2u);
    EXPECT_EQ(fake::Count("Sleep"), 0);
}

TEST_F(Writing, ABrokenConnectionEndsADirectSendAndSetsClosed) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "SendByte" : "SendBytes");
        fake::Reset();
        TTcpip port;
        Connect(port);
        Peer().sends = {Takes(3), fake::Resets()};
        fake::Bytes data = Pattern(10);
        if (single) {
            Peer().sends = {fake::Resets()};
            port.SendByte('a');
        } else {
            port.SendBytes(data.data(), 10);
        }
        EXPECT_EQ(port.Closed, 1);
        EXPECT_EQ(port.Carrier(), 0);
        EXPECT_EQ(Peer().sent.size(), single ? 0u : 3u);
        port.SendBytes(data.data(), 10);
        port.SendByte('b');
        EXPECT_EQ(fake::Count("send"), single ? 1 : 2);
        port.Socket = 0;
    }
}

TEST_F(Writing, DirectSendsStopAtAbortOrACarrierThatIsNotUp) {
    struct Case {
        const char *what;
        int carrierAnswer;
        int abortAfterSends;
    };
    const Case cases[] = {
        {"Abort set by another thread", -1, 2},
        {"Carrier answers 0", 0, 0},
        {"Carrier answers 2", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        WatchedPort port;
        Connect(port);
        port.carrierAnswer = c.carrierAnswer;
        if (c.abortAfterSends != 0)
            AbortAfter(port, "send", c.abortAfterSends);
        fake::Bytes data = Pattern(100);
        Peer().sends = {Takes(10), WouldBlock(), Takes(10), Takes(10)};
        port.SendBytes(data.data(), 100);
        EXPECT_EQ(fake::Count("send"), std::max(c.abortAfterSends, 1));
        EXPECT_EQ(port.Closed, 0);
        port.Socket = 0;
    }
}

TEST_F(Writing, NothingIsSentWithoutSocketOnAClosedPortOrUnderAbort) {
    unsigned char data[] = "abc";
    TTcpip idle;
    TTcpip closed;
    Connect(closed);
    closed.Closed = 1;
    TTcpip aborted;
    Connect(aborted);
    aborted.Abort = 1;
    for (TTcpip *port : {&idle, &closed, &aborted}) {
        port->SendByte('x');
        port->SendBytes(data, 3);
        port->OutCount = 3;
        port->UnbufferBytes();
        EXPECT_EQ(port->OutCount, 3);
    }
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(Writing, ASendOfNoBytesIsOneCallAndNoPause) {
    TTcpip port;
    Connect(port);
    unsigned char data[1] = {};
    port.SendBytes(data, 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"send"}));
    EXPECT_EQ(fake::Calls("send")[0].args[1], 0u);
}

TEST_F(Writing, UnbufferBytesRetriesUntilEveryByteIsTakenOnceInOrder) {
    WatchedPort port;
    Connect(port);
    const fake::Bytes data = Pattern(100);
    std::copy(data.begin(), data.end(), port.OutBuffer);
    port.OutCount = 100;
    Peer().sends = {Takes(60), WouldBlock(), WouldBlock(), WouldBlock(), Takes(0), WouldBlock(), Takes(25)};

    port.UnbufferBytes();
    EXPECT_EQ(Peer().sent, data);
    EXPECT_EQ(port.OutCount, 0);
    // After each send that left bytes, a wait for room; Carrier is asked only
    // after a send that took some.
    EXPECT_EQ(WaitsForRoom(), 7u);
    EXPECT_EQ(fake::Count("Sleep"), 0);
    EXPECT_EQ(port.carriers, 2);
    const std::vector<fake::Call> sends = fake::Calls("send");
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[1].data, fake::Bytes(data.begin() + 60, data.end()));
    EXPECT_EQ(sends[2].data, fake::Bytes(data.begin() + 60, data.end()));
    EXPECT_EQ(sends[3].data, fake::Bytes(data.begin() + 85, data.end()));
}

TEST_F(Writing, AnInterruptedWriteOutKeepsTheUnsentBytesAtTheFront) {
    struct Case {
        const char *what;
        fake::Step second;
        bool abort;
        unsigned short closed;
    };
    const Case cases[] = {
        {"Abort", WouldBlock(), true, 0},
        {"reset", fake::Resets(), false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        TTcpip port;
        Connect(port);
        const fake::Bytes data = Pattern(100);
        std::copy(data.begin(), data.end(), port.OutBuffer);
        port.OutCount = 100;
        Peer().sends = {Takes(30), c.second, WouldBlock(), WouldBlock()};
        if (c.abort)
            AbortAfter(port, "select", 2);

        port.UnbufferBytes();
        EXPECT_EQ(port.Closed, c.closed);
        EXPECT_EQ(port.OutCount, 70);
        EXPECT_EQ(fake::Bytes(port.OutBuffer, port.OutBuffer + 70), fake::Bytes(data.begin() + 30, data.end()));
        EXPECT_EQ(Peer().sent, fake::Bytes(data.begin(), data.begin() + 30));
        port.Socket = 0;
    }
}

// A Carrier that is not up ends only the current pass: the write-out starts
// again with the unsent bytes moved to the front.
TEST_F(Writing, UnbufferBytesGoesOnWhateverCarrierAnswers) {
    WatchedPort port;
    Connect(port);
    port.carrierAnswer = 0;
    const fake::Bytes data = Pattern(100);
    std::copy(data.begin(), data.end(), port.OutBuffer);
    port.OutCount = 100;
    Peer().sends = {Takes(40), Takes(40), Takes(40)};

    port.UnbufferBytes();
    EXPECT_EQ(Peer().sent, data);
    EXPECT_EQ(port.carriers, 2);
    EXPECT_EQ(fake::Count("send"), 3);
}

TEST_F(Writing, AFullBufferIsWrittenOutThroughTheDerivedUnbufferBytes) {
    class Counting : public TTcpip {
    public:
        void UnbufferBytes() override {
            ++writeOuts;
            OutCount = 0;
        }
        int writeOuts = 0;
    } port;
    Connect(port);
    for (int i = 0; i < 128; ++i)
        port.BufferByte('x');
    EXPECT_EQ(port.writeOuts, 1);
    fake::Bytes data = Pattern(200);
    port.BufferBytes(data.data(), 200);
    EXPECT_EQ(port.writeOuts, 2);
    EXPECT_EQ(fake::Count("send"), 0);
}

// A write-out that cannot empty the buffer would leave BufferBytes spinning;
// on a connection found closed it keeps the first 128 bytes and returns, as
// on a port that never connected (tests/port).
TEST_F(Writing, BufferBytesOnAConnectionFoundClosedReturnsWithTheBufferFull) {
    TTcpip port;
    Connect(port);
    port.Closed = 1;
    fake::Bytes data = Pattern(300);
    port.BufferBytes(data.data(), 300);
    EXPECT_EQ(port.OutCount, 128);
    EXPECT_EQ(fake::Bytes(port.OutBuffer, port.OutBuffer + 128), fake::Bytes(data.begin(), data.begin() + 128));
    port.BufferByte('!');
    EXPECT_EQ(port.OutCount, 128);
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(Writing, ClearOutboundDiscardsTheBufferedBytes) {
    TTcpip port;
    Connect(port);
    unsigned char data[] = "stale";
    port.BufferBytes(data, 5);
    port.ClearOutbound();
    EXPECT_EQ(port.OutCount, 0);
    port.UnbufferBytes();
    EXPECT_TRUE(fake::Log().empty());
}

} // namespace
} // namespace tcpip_test
