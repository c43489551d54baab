// TStdio over the scripted key reader: how its operations map onto kbhit and
// getch, and the ReadBytes loop through the object's own operations.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake/console.h"
#include "fake/fake.h"
#include "tcom.h"

namespace {

class ConsoleFake : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }

    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const fake::Call &call : fake::Log())
            names.push_back(call.name);
        return names;
    }
};

TEST_F(ConsoleFake, ConstructorZeroesInCountAndItsOwnField) {
    alignas(TStdio) unsigned char storage[sizeof(TStdio)];
    std::memset(storage, 0xa5, sizeof storage);
    auto *port = new (storage) TStdio;
    EXPECT_EQ(port->InCount, 0);
    EXPECT_EQ(port->Reserved, 0);
    port->~TStdio();
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(ConsoleFake, ReadByteGivesTheLowEightBitsOfGetch) {
    fake::TheKeyboard().bytes = {'a', 0, 72, -1, 0x141};
    TStdio port;
    for (int expected : {97, 0, 72, 255, 0x41})
        EXPECT_EQ(port.ReadByte(), expected);
}

TEST_F(ConsoleFake, BytesReadyIsOneForAnyNonzeroKbhit) {
    fake::TheKeyboard().hits = {0, 1, 7, -1};
    TStdio port;
    for (int expected : {0, 1, 1, 1})
        EXPECT_EQ(port.BytesReady(), expected);
}

TEST_F(ConsoleFake, ReadBytesAsksBeforeEveryByteAndStopsAtMax) {
    struct Case {
        const char *what;
        std::deque<int> hits;
        unsigned short max;
        std::vector<unsigned char> stored;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"max 0 calls nothing", {1, 1}, 0, {}, {}},
        {"nothing waiting", {0}, 10, {}, {"kbhit"}},
        {"stops when nothing more waits", {1, 1, 0}, 10, {'a', 'b'}, {"kbhit", "getch", "kbhit", "getch", "kbhit"}},
        {"stops at max without asking again", {1, 1, 1}, 2, {'a', 'b'}, {"kbhit", "getch", "kbhit", "getch"}},
    };
    for (const Case &c : cases) {
        fake::Reset();
        fake::TheKeyboard().hits = c.hits;
        fake::TheKeyboard().bytes = {'a', 'b', 'c'};
        TStdio port;
        unsigned char got[16] = {};
        unsigned short count = port.ReadBytes(got, c.max);
        EXPECT_EQ(std::vector<unsigned char>(got, got + count), c.stored) << c.what;
        EXPECT_EQ(Names(), c.calls) << c.what;
    }
}

// A derived class that answers BytesReady and ReadByte itself changes ReadBytes.
class Scripted : public TStdio {
public:
    unsigned short BytesReady() override { return ready-- > 0 ? 1 : 2; }
    unsigned char ReadByte() override { return next++; }
    int ready = 3;
    unsigned char next = 'x';
};

TEST_F(ConsoleFake, ReadBytesGoesThroughTheObjectsOwnOperations) {
    Scripted port;
    unsigned char got[8] = {};
    // BytesReady's 2 is not exactly 1: the loop ends there.
    EXPECT_EQ(port.ReadBytes(got, 8), 3);
    EXPECT_EQ(std::string(got, got + 3), "xyz");
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(ConsoleFake, ClearsDiscardKeysAndTheStreamsUnwrittenBytes) {
    TStdio port;
    port.ClearInbound();
    port.ClearOutbound();
    ASSERT_EQ(Names(), (std::vector<std::string>{"kbclear", "fdiscard"}));
    EXPECT_EQ(fake::Log()[1].args[0], reinterpret_cast<std::uintptr_t>(stdout));
}

TEST_F(ConsoleFake, AbortChangesNothingAndTheLinkIsAlwaysUp) {
    fake::TheKeyboard().hits = {1};
    fake::TheKeyboard().bytes = {'q'};
    TStdio port;
    port.Abort = 1;
    EXPECT_EQ(port.Initialize(), 1);
    EXPECT_EQ(port.Carrier(), 1);
    unsigned char got = 0;
    EXPECT_EQ(port.ReadBytes(&got, 1), 1);
    EXPECT_EQ(got, 'q');
    EXPECT_EQ(port.Initialize(), 1);
    EXPECT_EQ(port.Carrier(), 1);
}

} // namespace
