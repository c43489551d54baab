// tcomcat tcp-listen:P,rfc2217 serial:PTY: a serial line that network
// clients set over Telnet's COM port option, with pyserial's rfc2217 client
// and a plain TCP client, over a pseudo-terminal pair from socat.
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness.h"

namespace {

using namespace harness;

// Debian's own python3, where python3-serial installs: another python first
// on the PATH would not have it.
const char kPython[] = "/usr/bin/python3";

class Rfc2217 : public ::testing::Test {
protected:
    void SetUp() override {
        if (ptys.first.empty())
            GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
    }
    PtyPair ptys;
    std::uint16_t port = FreePort();
};

TEST_F(Rfc2217, PyserialSetsTheLineAndMovesEveryByteValue) {
    if (access(kPython, X_OK) != 0)
        GTEST_SKIP() << kPython << " is not installed";
    Process probe({kPython, "-c", "import serial.rfc2217"});
    if (probe.Wait() != 0)
        GTEST_SKIP() << "pyserial is not installed for " << kPython << " (Debian: python3-serial)";
    Process client({kPython, RFC2217_CLIENT, std::to_string(port), ptys.first, ptys.second, ptys.first, Tcomcat()});
    EXPECT_EQ(client.Wait(120s), 0) << client.Stderr();
}

// A client that never negotiates gets the line's bytes and nothing else,
// with IAC doubled each way as the protocol has it.
TEST_F(Rfc2217, PlainClientGetsItsBytesThrough) {
    Process tcomcat({Tcomcat(), "-v", "tcp-listen:" + std::to_string(port) + ",rfc2217", "serial:" + ptys.first});
    int client = Connect(port);
    ASSERT_GE(client, 0) << tcomcat.Stderr();
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    WriteAll(client, {'a', 0xff, 0xff, 'b', 0xff, 0xff});
    EXPECT_EQ(Exchange(line, {}, 4, 5s), (Bytes{'a', 0xff, 'b', 0xff})) << tcomcat.Stderr();
    // Anything said to the client (a negotiation) would come before these.
    WriteAll(line, {0xff, 0, 'z', '\r'});
    EXPECT_EQ(Exchange(client, {}, 5, 5s), (Bytes{0xff, 0xff, 0, 'z', '\r'})) << tcomcat.Stderr();
    close(client);
    close(line);
}

} // namespace
