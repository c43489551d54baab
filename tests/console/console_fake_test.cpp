// TStdio over the scripted console: how its operations map onto kbhit, getch
// and the standard output calls, and the ReadBytes loop through the object's
// own operations.
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake/console.h"
#include "fake/fake.h"
#include "tcom.h"

namespace {

// The console and its call log are reached through free functions and so are shared by all tests
// here; a test scripts the keyboard first, then runs the port and compares the log.
class ConsoleFake : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }

    // Keeps only the names, in call order, so a comparison with it checks which calls were made,
    // how often and in what order, but not their arguments.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const fake::Call &call : fake::Log())
            names.push_back(call.name);
        return names;
    }
};

TEST_F(ConsoleFake, ConstructorZeroesInCountAndItsOwnField) {
    // The port is built over bytes of 0xa5, so a field the constructor left alone would read as
    // nonzero instead of passing by luck on fresh memory.
    alignas(TStdio) unsigned char storage[sizeof(TStdio)];
    std::memset(storage, 0xa5, sizeof storage);
    auto *port = new (storage) TStdio;
    EXPECT_EQ(port->InCount, 0);
    EXPECT_EQ(port->Reserved, 0);
    // Placement new leaves destruction to the caller. Destroying the port before the log is
    // checked makes the check cover the destructor as well as the constructor.
    port->~TStdio();
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(ConsoleFake, ReadByteGivesTheLowEightBitsOfGetch) {
    // The 0 and the 72 come out as two separate reads. -1 has all bits set, so its low eight give
    // 255; 0x141 loses its ninth bit and gives 0x41.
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
    // In the third case max is 10 but the third kbhit answers 0, so 'c' stays unread. In the last
    // a third hit is scripted, yet two bytes fill max and kbhit is not called again.
    const Case cases[] = {
        {"max 0 calls nothing", {1, 1}, 0, {}, {}},
        {"nothing waiting", {0}, 10, {}, {"kbhit"}},
        {"stops when nothing more waits", {1, 1, 0}, 10, {'a', 'b'}, {"kbhit", "getch", "kbhit", "getch", "kbhit"}},
        {"stops at max without asking again", {1, 1, 1}, 2, {'a', 'b'}, {"kbhit", "getch", "kbhit", "getch"}},
    };
    for (const Case &c : cases) {
        // SetUp runs once per test, not per case: without this reset the calls of earlier cases
        // would still be in the log.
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
    // The post-decrement answers 1 while ready is 3, 2 and 1, then 2 from the fourth call on,
    // which is nonzero but must still end the loop.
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
    // An empty log shows that neither kbhit nor getch was reached behind the overrides.
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(ConsoleFake, ClearsDiscardKeysAndTheStreamsUnwrittenBytes) {
    TStdio port;
    port.ClearInbound();
    port.ClearOutbound();
    EXPECT_EQ(Names(), (std::vector<std::string>{"kbclear", "StdoutDiscard"}));
}

// Each output operation is one write of all its bytes (none for no bytes),
// and only the sends and UnbufferBytes flush.
TEST_F(ConsoleFake, OutputIsOneWritePerCallAndOnlySendsAndUnbufferFlush) {
    // 65535 is the largest count an unsigned short can carry. Being static, the array stays off
    // the stack and the lambda can use it without a capture.
    static unsigned char many[65535];
    std::memset(many, 'm', sizeof many);
    unsigned char text[] = {'a', '\n', 'c'};
    using Bytes = fake::Bytes;
    struct Case {
        const char *what;
        std::function<void(TStdio &)> operation;
        std::vector<std::string> calls;
        Bytes written;
    };
    const Case cases[] = {
        {"BufferByte", [](TStdio &p) { p.BufferByte('A'); }, {"StdoutWrite"}, {'A'}},
        {"BufferBytes", [&](TStdio &p) { p.BufferBytes(text, 3); }, {"StdoutWrite"}, {'a', '\n', 'c'}},
        {"BufferBytes of nothing", [&](TStdio &p) { p.BufferBytes(text, 0); }, {}, {}},
        {"BufferBytes of the most",
         [](TStdio &p) { p.BufferBytes(many, sizeof many); },
         {"StdoutWrite"},
         Bytes(many, many + sizeof many)},
        {"SendByte", [](TStdio &p) { p.SendByte('B'); }, {"StdoutWrite", "StdoutFlush"}, {'B'}},
        {"SendBytes", [&](TStdio &p) { p.SendBytes(text, 2); }, {"StdoutWrite", "StdoutFlush"}, {'a', '\n'}},
        {"SendBytes of nothing still flushes", [&](TStdio &p) { p.SendBytes(text, 0); }, {"StdoutFlush"}, {}},
        {"UnbufferBytes", [](TStdio &p) { p.UnbufferBytes(); }, {"StdoutFlush"}, {}},
    };
    for (const Case &c : cases) {
        fake::Reset();
        TStdio port;
        c.operation(port);
        EXPECT_EQ(Names(), c.calls) << c.what;
        Bytes written;
        for (const fake::Call &call : fake::Calls("StdoutWrite")) {
            // The length passed to the write must match the bytes recorded for it; the joined
            // bytes are then compared as a whole.
            EXPECT_EQ(call.args[0], call.data.size()) << c.what;
            written.insert(written.end(), call.data.begin(), call.data.end());
        }
        EXPECT_EQ(written, c.written) << c.what;
    }
}

TEST_F(ConsoleFake, AbortChangesNothingAndTheLinkIsAlwaysUp) {
    fake::TheKeyboard().hits = {1};
    fake::TheKeyboard().bytes = {'q'};
    TStdio port;
    // Abort is set before the first call, and the one waiting key must still be delivered.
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
