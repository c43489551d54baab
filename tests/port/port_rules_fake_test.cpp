// The outbound buffer rules every transport shares, on a port of our own
// whose write-out does what each case needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "port/rules.h"
#include "support/bytes.h"

namespace {

using support::Bytes;
using support::Sequence;

// A port whose operations do nothing, and with nothing of its own, so that
// packing leaves it where the application put it.
#pragma pack(push, 1)
class Bare : public TCom {
public:
    unsigned short BytesReady() override { return 0; }
    void BufferByte(unsigned char) override {}
    void BufferBytes(unsigned char *, unsigned short) override {}
    unsigned short Carrier() override { return 1; }
    void ClearOutbound() override {}
    void ClearInbound() override {}
    unsigned char ReadByte() override { return 0; }
    unsigned short ReadBytes(unsigned char *, unsigned short) override { return 0; }
    void SendByte(unsigned char) override {}
    void SendBytes(unsigned char *, unsigned short) override {}
    void UnbufferBytes() override {}
};
#pragma pack(pop)

// Only the buffer operations do anything; a write-out hands OutBuffer to
// `writeOut`, which says how many bytes the link took.
class Scripted : public Bare {
public:
    Scripted() {
        Abort = 0;
        OutCount = 0;
    }
    void BufferByte(unsigned char byte) override { port::AppendByte(*this, byte); }
    void BufferBytes(unsigned char *data, unsigned short count) override { port::AppendBytes(*this, data, count); }
    void UnbufferBytes() override {
        ++writeOuts;
        unsigned short taken = writeOut ? writeOut(*this) : OutCount;
        sent.insert(sent.end(), OutBuffer, OutBuffer + taken);
        port::KeepUnsent(*this, taken);
    }

    std::function<unsigned short(Scripted &)> writeOut;
    int writeOuts = 0;
    Bytes sent;
};

Bytes Held(const Scripted &port) { return Bytes(port.OutBuffer, port.OutBuffer + port.OutCount); }

TEST(AppendByte, TheHundredTwentyEighthByteWritesTheBufferOut) {
    Scripted port;
    for (int i = 0; i < 127; ++i)
        port.BufferByte(static_cast<unsigned char>(i));
    EXPECT_EQ(port.writeOuts, 0);
    port.BufferByte(127);
    EXPECT_EQ(port.writeOuts, 1);
    EXPECT_EQ(port.sent, Sequence(128));
    EXPECT_EQ(+port.OutCount, 0);
}

TEST(AppendByte, NeitherAbortNorTheLinkIsTested) {
    Scripted port;
    port.Abort = 1;
    port.BufferByte('a');
    EXPECT_EQ(Held(port), Bytes{'a'});
}

TEST(AppendByte, FullBufferThatStaysFullDropsTheByte) {
    Scripted port;
    port.writeOut = [](Scripted &) { return 0; };
    Bytes data = Sequence(128);
    for (unsigned char byte : data)
        port.BufferByte(byte);
    unsigned char *next = port.InNext;
    port.BufferByte(0xaa);
    port.BufferByte(0xbb);
    EXPECT_EQ(Held(port), data);
    EXPECT_EQ(static_cast<unsigned char *>(port.InNext), next) << "nothing is stored past the 128th byte";
    EXPECT_EQ(port.writeOuts, 3);
}

TEST(AppendByte, FullBufferThatCanBeWrittenOutTakesTheByte) {
    Scripted port;
    port.writeOut = [](Scripted &) { return 0; };
    for (unsigned char byte : Sequence(128))
        port.BufferByte(byte);
    port.writeOut = [](Scripted &p) { return static_cast<unsigned short>(p.OutCount - 2); };
    port.BufferByte(0xaa);
    EXPECT_EQ(Held(port), (Bytes{126, 127, 0xaa}));
}

// Each full buffer is written out; what the write-out takes leaves, in
// order, and the rest waits in OutBuffer with the bytes not yet stored.
TEST(AppendBytes, WhatEachWriteOutTakesLeavesAndTheRestIsHeld) {
    constexpr int kAll = -1;
    struct Case {
        const char *what;
        unsigned short size;
        int takes; // bytes a write-out takes, or kAll
        int writeOuts;
        std::size_t sent;
    };
    const Case cases[] = {
        {"300 bytes leave in two full buffers", 300, kAll, 2, 256},
        {"an exactly full buffer is written out", 128, kAll, 1, 128},
        // 128 stored, 100 leave, the other 72 join the 28 held.
        {"a partial write-out makes room for more", 200, 100, 1, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scripted port;
        if (c.takes != kAll)
            port.writeOut = [takes = c.takes](Scripted &) { return static_cast<unsigned short>(takes); };
        Bytes data = Sequence(c.size);
        port.BufferBytes(data.data(), c.size);
        EXPECT_EQ(port.writeOuts, c.writeOuts);
        EXPECT_EQ(port.sent, Bytes(data.begin(), data.begin() + static_cast<long>(c.sent)));
        EXPECT_EQ(Held(port), Bytes(data.begin() + static_cast<long>(c.sent), data.end()));
    }
}

TEST(AppendBytes, BufferThatStaysFullEndsTheCallWithTheRestUnstored) {
    Scripted port;
    port.writeOut = [](Scripted &) { return 0; };
    Bytes data = Sequence(300);
    port.BufferBytes(data.data(), 300);
    EXPECT_EQ(port.writeOuts, 1);
    EXPECT_EQ(Held(port), Bytes(data.begin(), data.begin() + 128));

    unsigned char *next = port.InNext;
    port.BufferBytes(data.data(), 300);
    EXPECT_EQ(port.writeOuts, 2);
    EXPECT_EQ(+port.OutCount, 128);
    EXPECT_EQ(static_cast<unsigned char *>(port.InNext), next);
}

TEST(AppendBytes, AbortStopsStoring) {
    Scripted port;
    port.Abort = 1;
    Bytes data = Sequence(10);
    port.BufferBytes(data.data(), 10);
    EXPECT_EQ(+port.OutCount, 0);

    // Set by the write-out itself: the call returns with the rest unstored.
    port.Abort = 0;
    port.writeOut = [](Scripted &p) {
        p.Abort = 1;
        return p.OutCount;
    };
    Bytes more = Sequence(300);
    port.BufferBytes(more.data(), 300);
    EXPECT_EQ(port.writeOuts, 1);
    EXPECT_EQ(+port.OutCount, 0);
}

TEST(AppendBytes, NothingToStore) {
    Scripted port;
    port.BufferBytes(nullptr, 0);
    EXPECT_EQ(+port.OutCount, 0);
    EXPECT_EQ(port.writeOuts, 0);
}

TEST(KeepUnsent, MovesTheUnsentBytesToTheFront) {
    Scripted port;
    Bytes data = Sequence(128);
    std::memcpy(port.OutBuffer, data.data(), 128);
    port.OutCount = 128; // overlapping source and destination
    port::KeepUnsent(port, 28);
    EXPECT_EQ(Held(port), Bytes(data.begin() + 28, data.end()));

    port.OutCount = 3;
    port::KeepUnsent(port, 0);
    EXPECT_EQ(Held(port), (Bytes{28, 29, 30}));
}

#pragma pack(push, 1)
// The classes are packed, so an application's struct may put a port at any
// address; a 16-bit access to Abort that assumed alignment was undefined
// there (the undefined-behaviour sanitizer of clang stops on it).
struct AfterATag {
    char tag;
    Bare port;
};
#pragma pack(pop)

TEST(Abort, ReadAndWrittenWhereverThePortStands) {
    static AfterATag placed;
    TCom &port = placed.port;
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(&port.Abort) % 2, 1u) << "the case needs an odd address";

    tcom::RaiseAbort(port);
    EXPECT_EQ(+port.Abort, 1);
    EXPECT_TRUE(tcom::AbortRaised(port));
    tcom::ClearAbort(port);
    EXPECT_EQ(+port.Abort, 0);
    EXPECT_FALSE(tcom::AbortRaised(port));

    // Either byte alone is enough, whatever the application stored.
    struct Case {
        unsigned short value;
        bool raised;
    };
    for (Case c : {Case{1, true}, Case{0x100, true}, Case{0xffff, true}, Case{0, false}}) {
        port.Abort = c.value;
        EXPECT_EQ(tcom::AbortRaised(port), c.raised) << c.value;
    }
}

} // namespace
