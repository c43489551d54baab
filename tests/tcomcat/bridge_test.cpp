// The bridge loop over ports of our own, scripted for what real links do at
// their ends: a side that ends with bytes still held, a peek that fails, a
// flood one way.
#include "bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace tcomcat {
namespace {

using Bytes = std::vector<unsigned char>;

class FakePort : public TCom {
public:
    FakePort() {
        Abort = 0;
        InCount = 0;
        OutCount = 0;
    }

    // Each delivery is what one ReadBytes hands out at most.
    std::deque<Bytes> deliveries;
    Bytes received;
    bool up = true;
    // Called at every BytesReady, before it answers: scripts what the link
    // does as time goes by.
    std::function<void(FakePort &)> onPoll;
    // The link goes down once it has nothing more to deliver.
    bool downWhenEmpty = false;
    // A failed peek, as a pipe reports a writer that has gone: Abort set.
    bool abortWhenEmpty = false;
    unsigned polls = 0;

    void Offer(const Bytes &bytes) { deliveries.push_back(bytes); }

    unsigned short BytesReady() override {
        ++polls;
        if (onPoll)
            onPoll(*this);
        if (deliveries.empty()) {
            if (downWhenEmpty)
                up = false;
            if (abortWhenEmpty)
                Abort = 1;
        }
        return deliveries.empty() ? 0 : 1;
    }
    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override {
        if (deliveries.empty())
            return 0;
        Bytes &front = deliveries.front();
        std::size_t n = front.size() < max ? front.size() : max;
        std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), destination);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty())
            deliveries.pop_front();
        return static_cast<unsigned short>(n);
    }
    void SendBytes(unsigned char *data, unsigned short count) override {
        received.insert(received.end(), data, data + count);
    }
    unsigned short Carrier() override { return up ? 1 : 0; }

    // The bridge moves bytes only with the calls above.
    void BufferByte(unsigned char) override { ADD_FAILURE() << "BufferByte"; }
    void BufferBytes(unsigned char *, unsigned short) override { ADD_FAILURE() << "BufferBytes"; }
    void ClearOutbound() override { ADD_FAILURE() << "ClearOutbound"; }
    void ClearInbound() override { ADD_FAILURE() << "ClearInbound"; }
    unsigned char ReadByte() override {
        ADD_FAILURE() << "ReadByte";
        return 0;
    }
    void SendByte(unsigned char) override { ADD_FAILURE() << "SendByte"; }
    void UnbufferBytes() override { ADD_FAILURE() << "UnbufferBytes"; }
};

std::vector<unsigned> pauses;
void RecordPause(unsigned microseconds) { pauses.push_back(microseconds); }

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
    return bytes;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { pauses.clear(); }
    FakePort a;
    FakePort b;
    Traffic traffic;
};

TEST_F(BridgeTest, CarriesBothWaysInOrderUntilASideEnds) {
    Bytes one = Pattern(5000, 1);
    Bytes two = Pattern(3000, 2);
    a.Offer(Bytes(one.begin(), one.begin() + 2048));
    a.Offer(Bytes(one.begin() + 2048, one.end()));
    b.Offer(two);
    // a ends a while after its last bytes, once b has had time to answer.
    a.onPoll = [](FakePort &port) {
        if (port.polls > 5)
            port.up = false;
    };
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::A);
    EXPECT_EQ(b.received, one);
    EXPECT_EQ(a.received, two);
    EXPECT_EQ(traffic.aToB, one.size());
    EXPECT_EQ(traffic.bToA, two.size());
}

// A program that wrote and then exited: its port is down, but what it wrote
// still waits to be read and must reach the other side.
TEST_F(BridgeTest, DeliversWhatTheEndedSideStillHolds) {
    Bytes last = Pattern(70000, 3);
    a.Offer(Bytes(last.begin(), last.begin() + 65535));
    a.Offer(Bytes(last.begin() + 65535, last.end()));
    // Several passes' worth: all of it still comes through.
    a.up = false;
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::A);
    EXPECT_EQ(b.received, last);
}

TEST_F(BridgeTest, SideEndsWhenAbortIsSetByAFailedPeek) {
    a.Offer({'x', 'y'});
    a.abortWhenEmpty = true;
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::A);
    EXPECT_EQ(b.received, (Bytes{'x', 'y'}));
}

// Nothing can go to a side that has ended; what it still holds comes back.
TEST_F(BridgeTest, SendsNothingToTheEndedSide) {
    a.Offer({'l', 'o', 's', 't'});
    b.Offer({'k', 'e', 'p', 't'});
    b.up = false;
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::B);
    EXPECT_TRUE(b.received.empty());
    EXPECT_EQ(a.received, (Bytes{'k', 'e', 'p', 't'}));
}

TEST_F(BridgeTest, PausesGrowWhileIdleAndShrinkWhenDataComes) {
    unsigned pollsAfter = 0;
    a.onPoll = [&](FakePort &port) {
        if (port.polls == 8)
            port.Offer({'!'});
        if (!b.received.empty() && ++pollsAfter == 3)
            port.up = false;
    };
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::A);
    EXPECT_EQ(b.received, Bytes{'!'});
    // Seven idle passes, the pass that moved the byte (no pause), then idle
    // again from the shortest pause.
    EXPECT_EQ(pauses, (std::vector<unsigned>{250, 500, 1000, 2000, 2000, 2000, 2000, 250, 500}));
}

TEST(IdlePause, StartsAtAQuarterMillisecondAndStopsGrowingAtTwo) {
    const unsigned expected[] = {250, 500, 1000, 2000, 2000};
    for (unsigned passes = 0; passes < 5; ++passes)
        EXPECT_EQ(IdlePause(passes), expected[passes]);
    EXPECT_EQ(IdlePause(1000000), 2000u);
}

// A side that always has more must not keep the other waiting for long.
TEST_F(BridgeTest, AFloodOneWayLetsTheOtherWayThrough) {
    std::size_t flood = 0;
    std::size_t floodAtReply = 0;
    a.onPoll = [&](FakePort &port) {
        if (!port.received.empty() && floodAtReply == 0)
            floodAtReply = b.received.size();
        if (flood < 4 * 1024 * 1024) {
            port.Offer(Pattern(2048, 4));
            flood += 2048;
        }
    };
    b.Offer({'r'});
    b.onPoll = [](FakePort &port) {
        if (port.received.size() >= 4 * 1024 * 1024)
            port.up = false;
    };
    EXPECT_EQ(Bridge(a, b, traffic, RecordPause), Side::B);
    EXPECT_EQ(a.received, Bytes{'r'});
    // One pass of the flood went ahead of the reply, no more.
    EXPECT_EQ(floodAtReply, 16384u) << "the reply waited for the flood";
}

} // namespace
} // namespace tcomcat
