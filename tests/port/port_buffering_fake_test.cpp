// The outbound buffer of every transport that keeps one, over the scripted
// platform: each wires the shared rules (port/rules.h) to its own write-out,
// and the same cases hold for all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake/pipes.h"
#include "fake/sockets.h"
#include "support/bytes.h"
#include "tcom.h"

namespace {

using support::Bytes;
using support::Sequence;

// How each transport is opened on the fake, what its link has taken, and the
// size of each write-out call.
struct SerialLink {
    static constexpr const char *kName = "serial";
    using Port = TSerial;
    static void Open(TSerial &port) { ASSERT_EQ(port.Initialize(), 1); }
    static Bytes Taken() { return fake::FileAt(fake::DeviceHandle()).written; }
    static std::vector<std::uintptr_t> WriteSizes() { return fake::Arguments("WriteFile", 1); }
};

struct PipeLink {
    static constexpr const char *kName = "pipe";
    using Port = TPipe;
    static void Open(TPipe &port) { ASSERT_EQ(port.Initialize(), 1); }
    static Bytes Taken() { return fake::FileAt(fake::PipeWriteEnd(1)).written; }
    static std::vector<std::uintptr_t> WriteSizes() { return fake::Arguments("WriteFile", 1); }
};

struct TcpipLink {
    static constexpr const char *kName = "tcpip";
    using Port = TTcpip;
    static constexpr platform::SOCKET kConnection = 42;
    // As ConnectServer or WaitClient leave it.
    static void Open(TTcpip &port) { port.Socket = kConnection; }
    static Bytes Taken() { return fake::SocketAt(kConnection).sent; }
    static std::vector<std::uintptr_t> WriteSizes() { return fake::Arguments("send", 1); }
};

template <class Link>
class Buffering : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        Link::Open(port);
        fake::Reset(); // only what the case does is in the log
    }
    void TearDown() override { fake::Reset(); }

    Bytes Held() const { return Bytes(port.OutBuffer, port.OutBuffer + port.OutCount); }

    typename Link::Port port;
};

using Links = ::testing::Types<SerialLink, PipeLink, TcpipLink>;
struct LinkNames {
    template <class Link>
    static std::string GetName(int) {
        return Link::kName;
    }
};
TYPED_TEST_SUITE(Buffering, Links, LinkNames);

TYPED_TEST(Buffering, The128thBufferedByteWritesTheBufferOut) {
    const Bytes data = Sequence(128);
    for (int i = 0; i < 127; ++i)
        this->port.BufferByte(data[i]);
    EXPECT_TRUE(TypeParam::WriteSizes().empty());
    EXPECT_EQ(this->Held(), Bytes(data.begin(), data.end() - 1));
    this->port.BufferByte(data[127]);
    EXPECT_EQ(TypeParam::WriteSizes(), (std::vector<std::uintptr_t>{128}));
    EXPECT_EQ(TypeParam::Taken(), data);
    EXPECT_EQ(+this->port.OutCount, 0);
}

TYPED_TEST(Buffering, BufferBytesWritesOutOnlyFullBuffersAndHoldsTheRest) {
    Bytes data = Sequence(300);
    this->port.BufferBytes(data.data(), 300);
    EXPECT_EQ(TypeParam::WriteSizes(), (std::vector<std::uintptr_t>{128, 128}));
    EXPECT_EQ(TypeParam::Taken(), Bytes(data.begin(), data.begin() + 256));
    EXPECT_EQ(this->Held(), Bytes(data.begin() + 256, data.end()));
    this->port.UnbufferBytes();
    EXPECT_EQ(TypeParam::Taken(), data);
}

TYPED_TEST(Buffering, DirectSendsOvertakeBufferedBytes) {
    this->port.BufferByte('A');
    this->port.SendByte('B');
    EXPECT_EQ(TypeParam::Taken(), Bytes{'B'});
    this->port.UnbufferBytes();
    EXPECT_EQ(TypeParam::Taken(), (Bytes{'B', 'A'}));
}

TYPED_TEST(Buffering, BufferBytesUnderAbortStoresNothing) {
    this->port.Abort = 1;
    Bytes data = Sequence(10);
    this->port.BufferBytes(data.data(), 10);
    EXPECT_EQ(+this->port.OutCount, 0);
}

TYPED_TEST(Buffering, BufferBytesOfNothingDoesNothing) {
    this->port.BufferBytes(nullptr, 0);
    EXPECT_EQ(+this->port.OutCount, 0);
    EXPECT_TRUE(fake::Log().empty());
}

// A buffer that cannot be written out never spins and never overflows into
// the fields after it: it fills once and the rest is dropped.
TYPED_TEST(Buffering, APortNeverOpenedFillsItsBufferOnceAndDropsTheRest) {
    typename TypeParam::Port idle;
    Bytes data = Sequence(65535);
    idle.BufferBytes(data.data(), 65535);
    EXPECT_EQ(Bytes(idle.OutBuffer, idle.OutBuffer + idle.OutCount), Sequence(128));
    unsigned char *next = idle.InNext;
    idle.BufferByte(0xee);
    idle.BufferBytes(data.data(), 200);
    EXPECT_EQ(+idle.OutCount, 128);
    EXPECT_EQ(static_cast<unsigned char *>(idle.InNext), next);
    EXPECT_TRUE(fake::Log().empty()) << fake::Log().front().name;
}

} // namespace
