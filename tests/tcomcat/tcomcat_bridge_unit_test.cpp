// The bridge loop over links of our own, scripted for what real links do:
// a side that ends with bytes still held, a far side that takes nothing for a
// while, a flood one way, the end of a stream passed on, the waits between.
#include "bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace tcomcat {
namespace {

using Bytes = std::vector<unsigned char>;

class FakeLink : public Link {
public:
    explicit FakeLink(std::intptr_t fd) : handle(fd) {}

    // Each delivery is what one Read hands out at most.
    std::deque<Bytes> deliveries;
    Bytes received;
    // What Write takes from here on before it takes nothing.
    std::size_t room = SIZE_MAX;
    bool ended = false;
    bool gone = false;
    bool readsAlways = false;
    unsigned endOutputs = 0;
    std::intptr_t handle;
    std::function<void()> onWrite;

    void Offer(const Bytes &bytes) { deliveries.push_back(bytes); }
    std::size_t Waiting() const {
        std::size_t n = 0;
        for (const Bytes &b : deliveries)
            n += b.size();
        return n;
    }

    std::size_t Read(unsigned char *into, std::size_t max) override {
        if (deliveries.empty())
            return 0;
        Bytes &front = deliveries.front();
        std::size_t n = std::min(front.size(), max);
        std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n), into);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty())
            deliveries.pop_front();
        return n;
    }
    std::size_t Write(const unsigned char *data, std::size_t count) override {
        EXPECT_FALSE(gone) << "a write to a side that has gone";
        std::size_t n = std::min(count, room);
        room -= n;
        received.insert(received.end(), data, data + n);
        if (onWrite)
            onWrite();
        return n;
    }
    bool InputEnded() override { return ended || gone; }
    bool Gone() override { return gone; }
    void EndOutput() override { ++endOutputs; }
    std::intptr_t ReadHandle() override { return handle; }
    std::intptr_t WriteHandle() override { return handle + 100; }
    bool ReadsAlways() const override { return readsAlways; }
};

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
    return bytes;
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        settings.graceMilliseconds = 20;
        // Each wait is a moment in which the script may change the links; a
        // millisecond passes in it at most, so a grace period runs out.
        settings.wait = [this](std::vector<sys::Watch> &watches, unsigned, unsigned bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(bound, 1u)));
            waits.push_back(watches);
            bounds.push_back(bound);
            for (sys::Watch &watch : watches)
                watch.ready = true;
            if (onWait)
                onWait(waits.size());
            // A script that never ends the bridge would hang the test.
            if (waits.size() > 10000) {
                ADD_FAILURE() << "the bridge never ended; last bound " << bound;
                a.gone = b.gone = true;
            }
        };
    }
    BridgeEnd Run() { return Bridge(a, b, settings, traffic); }

    FakeLink a{3};
    FakeLink b{4};
    BridgeSettings settings;
    Traffic traffic;
    std::function<void(std::size_t wait)> onWait;
    std::vector<std::vector<sys::Watch>> waits;
    std::vector<unsigned> bounds;
};

TEST_F(BridgeTest, CarriesBothWaysInOrderUntilBothStreamsEnd) {
    Bytes one = Pattern(70000, 1);
    Bytes two = Pattern(3000, 2);
    a.Offer(Bytes(one.begin(), one.begin() + 2048));
    a.Offer(Bytes(one.begin() + 2048, one.end()));
    b.Offer(two);
    onWait = [&](std::size_t) { a.ended = b.ended = true; };
    BridgeEnd end = Run();
    EXPECT_FALSE(end.gone);
    EXPECT_EQ(b.received, one);
    EXPECT_EQ(a.received, two);
    EXPECT_EQ(traffic.aToB, one.size());
    EXPECT_EQ(traffic.bToA, two.size());
}

// A client that sends its request and ends its stream: the program reads the
// end after the request, and its reply still comes back.
TEST_F(BridgeTest, PassesTheEndOnAndCarriesTheReplyBack) {
    a.Offer({'q', '\n'});
    a.ended = true;
    onWait = [&](std::size_t) {
        if (b.endOutputs == 1 && b.deliveries.empty() && !b.ended) {
            b.Offer({'4', '2', '\n'});
            b.ended = true;
        }
    };
    BridgeEnd end = Run();
    EXPECT_EQ(end.first, Side::A);
    EXPECT_FALSE(end.gone);
    EXPECT_EQ(b.received, (Bytes{'q', '\n'}));
    EXPECT_EQ(b.endOutputs, 1u);
    EXPECT_EQ(a.received, (Bytes{'4', '2', '\n'}));
    EXPECT_EQ(a.endOutputs, 1u);
}

// The end goes on only after every byte before it.
TEST_F(BridgeTest, PassesTheEndOnOnlyOnceEverythingBeforeItIsOut) {
    a.Offer(Pattern(5000, 3));
    a.ended = true;
    b.room = 1000;
    onWait = [&](std::size_t) {
        if (b.received.size() < 5000) {
            EXPECT_EQ(b.endOutputs, 0u) << "the end overtook " << 5000 - b.received.size() << " bytes";
        }
        b.room = 1000;
        if (b.received.size() == 5000)
            b.ended = true;
    };
    Run();
    EXPECT_EQ(b.received, Pattern(5000, 3));
    EXPECT_EQ(b.endOutputs, 1u);
}

// A reply that never ends is cut off once the grace period has passed.
TEST_F(BridgeTest, EndsAfterTheGraceWhenTheOtherSideGoesOn) {
    a.ended = true;
    EXPECT_EQ(Run().first, Side::A);
    EXPECT_EQ(b.endOutputs, 1u);
    ASSERT_FALSE(bounds.empty());
    EXPECT_LE(bounds.back(), settings.graceMilliseconds + 1);
}

// A program that wrote and then exited: it has gone, but what it wrote still
// waits to be read and must reach the other side, which is then done.
TEST_F(BridgeTest, DeliversWhatAGoneSideStillHolds) {
    Bytes last = Pattern(200000, 4);
    a.Offer(Bytes(last.begin(), last.begin() + 65535));
    a.Offer(Bytes(last.begin() + 65535, last.end()));
    a.gone = true;
    BridgeEnd end = Run();
    EXPECT_EQ(end.first, Side::A);
    EXPECT_TRUE(end.gone);
    EXPECT_EQ(b.received, last);
}

TEST_F(BridgeTest, SendsNothingToAGoneSide) {
    a.Offer({'l', 'o', 's', 't'});
    b.Offer({'k', 'e', 'p', 't'});
    b.gone = true;
    EXPECT_EQ(Run().first, Side::B);
    EXPECT_TRUE(b.received.empty());
    EXPECT_EQ(a.received, (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_EQ(b.endOutputs, 0u);
}

// Two peers that each wait for the other to read (a program that echoes a
// flood): while one way has no room, the other goes on, and no more than the
// bound is held.
TEST_F(BridgeTest, AFarSideThatTakesNothingHoldsUpOnlyItsOwnWay) {
    for (int i = 0; i < 100; ++i)
        a.Offer(Pattern(4096, 5));
    b.room = 0;
    Bytes reply = Pattern(300000, 6);
    b.Offer(reply);
    onWait = [&](std::size_t) {
        if (a.received.size() == reply.size())
            b.gone = true;
    };
    Run();
    EXPECT_EQ(a.received, reply);
    EXPECT_EQ(100 * 4096 - a.Waiting(), kHoldBytes) << "read from a beyond what the bridge may hold";
    // Waiting for room, not for more of a's bytes.
    ASSERT_FALSE(waits.empty());
    for (const sys::Watch &watch : waits.front())
        EXPECT_FALSE(watch.handle == a.handle && watch.read) << "watched a for bytes there is no room for";
}

// The console's keys are read even when the far side takes none, so its
// quit escape is seen; what cannot be held is dropped and counted.
TEST_F(BridgeTest, ASideThatReadsAlwaysIsReadWhenTheOtherTakesNothing) {
    a.readsAlways = true;
    for (int i = 0; i < 20; ++i)
        a.Offer(Pattern(4096, 7));
    b.room = 0;
    onWait = [&](std::size_t) {
        if (a.deliveries.empty())
            a.gone = true;
    };
    Run();
    EXPECT_EQ(a.deliveries.size(), 0u);
    EXPECT_EQ(traffic.dropped, 20u * 4096 - kHoldBytes);
}

// A side that always has more must not keep the other waiting for long.
TEST_F(BridgeTest, AFloodOneWayLetsTheOtherWayThrough) {
    for (int i = 0; i < 1000; ++i)
        a.Offer(Pattern(2048, 8));
    b.Offer({'r'});
    std::size_t floodAtReply = 0;
    a.onWrite = [&] { floodAtReply = b.received.size(); };
    onWait = [&](std::size_t) { a.gone = true; };
    Run();
    EXPECT_EQ(a.received, Bytes{'r'});
    EXPECT_EQ(b.received.size(), 1000u * 2048);
    EXPECT_LE(floodAtReply, kHoldBytes) << "the reply waited for the flood";
}

struct WaitCase {
    const char *name;
    std::function<void(FakeLink &a, FakeLink &b)> set;
    // The handles watched for reading and for writing.
    std::vector<std::intptr_t> reads;
    std::vector<std::intptr_t> writes;
};

// With nothing to move, the bridge waits on what could let it move: bytes
// from a side it has room for, room on a side it holds bytes for.
TEST_F(BridgeTest, WaitsForBytesWhereThereIsRoomAndForRoomWhereBytesWait) {
    const WaitCase cases[] = {
        {"both idle", [](FakeLink &, FakeLink &) {}, {3, 4}, {}},
        {"bytes for b, which takes none",
         [](FakeLink &x, FakeLink &y) {
             x.Offer({1, 2, 3});
             y.room = 0;
         },
         {3, 4},
         {104}},
        {"a's stream over", [](FakeLink &x, FakeLink &) { x.ended = true; }, {4}, {}},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink x{3};
        FakeLink y{4};
        c.set(x, y);
        std::vector<sys::Watch> seen;
        BridgeSettings local = settings;
        local.wait = [&](std::vector<sys::Watch> &watches, unsigned, unsigned) {
            if (seen.empty())
                seen = watches;
            x.gone = y.gone = true;
        };
        Traffic counted;
        Bridge(x, y, local, counted);
        std::vector<std::intptr_t> reads, writes;
        for (const sys::Watch &watch : seen) {
            if (watch.read)
                reads.push_back(watch.handle);
            if (watch.write)
                writes.push_back(watch.handle);
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(writes, c.writes);
    }
}

TEST_F(BridgeTest, StopEndsItAtOnce) {
    bool stop = false;
    settings.stop = [&] { return stop; };
    onWait = [&](std::size_t) { stop = true; };
    EXPECT_TRUE(Run().stopped);
    EXPECT_EQ(waits.size(), 1u);
}

// A listener's newcomers are turned away while a client is served, and wait
// to be served next once the session is closing.
TEST_F(BridgeTest, ServesErrandsOnlyUntilASideEnds) {
    unsigned served = 0;
    settings.errands.push_back({9, [&] { ++served; }});
    onWait = [&](std::size_t wait) {
        if (wait == 3)
            a.ended = true;
    };
    Run();
    // The newcomer of the third wait came with the end: it is served next.
    EXPECT_EQ(served, 2u);
    for (std::size_t i = 3; i < waits.size(); ++i)
        for (const sys::Watch &watch : waits[i])
            EXPECT_NE(watch.handle, 9) << "wait " << i;
}

// A shared program stays for the next client: one client's end is not its end.
TEST_F(BridgeTest, KeepsTheEndFromASideThatStays) {
    settings.stays[1] = true;
    a.ended = true;
    Run();
    EXPECT_EQ(b.endOutputs, 0u);
}

} // namespace
} // namespace tcomcat
