// tcomcat tcp-listen:P,rfc2217 serial:PTY: a serial line that network
// clients set over Telnet's COM port option, with pyserial's rfc2217 client
// and a plain TCP client, over a pseudo-terminal pair from socat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "harness_posix.h"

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

// A client that suspends us (FLOWCONTROL-SUSPEND) hears nothing until it
// resumes, neither data nor answers, while what it sends still reaches the
// line; then all of it comes.
TEST_F(Rfc2217, SuspendedClientHearsNothingUntilItResumes) {
    constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251;
    Process tcomcat({Tcomcat(), "-v", "tcp-listen:" + std::to_string(port) + ",rfc2217", "serial:" + ptys.first});
    int client = Connect(port);
    ASSERT_GE(client, 0) << tcomcat.Stderr();
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    // Our offers (five negotiations), then the modem lines once the option is on.
    WriteAll(client, {IAC, WILL, 44});
    const Bytes modemLines = {IAC, SB, 44, 107, 0, IAC, SE};
    Bytes opening = Exchange(client, {}, 15 + modemLines.size(), 5s);
    ASSERT_EQ(Bytes(opening.end() - static_cast<long>(modemLines.size()), opening.end()), modemLines)
        << tcomcat.Stderr();

    WriteAll(client, {IAC, SB, 44, 8, IAC, SE});
    WriteAll(line, Text("held"));
    WriteAll(client, {IAC, SB, 44, 2, 0, IAC, SE, 'u', 'p'});
    EXPECT_EQ(Exchange(line, {}, 2, 5s), Text("up"));
    EXPECT_TRUE(Exchange(client, {}, 1, 500ms).empty());

    WriteAll(client, {IAC, SB, 44, 9, IAC, SE});
    // The answer was held in tcomcat, the line's bytes in the bridge.
    EXPECT_EQ(Exchange(client, {}, 11, 5s), (Bytes{IAC, SB, 44, 102, 8, IAC, SE, 'h', 'e', 'l', 'd'}))
        << tcomcat.Stderr();
    close(client);
    close(line);
}

// tcomcat as the client of tcomcat: the settings it asks for reach the
// device, the ones the device refuses are said, and every byte value comes
// back through a program that echoes.
TEST_F(Rfc2217, TcomcatAsClientSetsTheLineAndCarriesEveryByte) {
    // Opened before the server opens the device, which it then holds alone.
    int watch = open(ptys.first.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);
    Process server(
        {Tcomcat(), "-v", "tcp-listen:" + std::to_string(port) + ",rfc2217", "serial:" + ptys.first + ",9600"});
    ASSERT_TRUE(server.Says("bridging")) << server.Stderr();
    Process client({Tcomcat(), "-v", "exec:cat", "tcp:127.0.0.1:" + std::to_string(port) + ",rfc2217,57600,7E2"});
    auto set = [&] {
        termios line;
        return tcgetattr(watch, &line) == 0 && cfgetospeed(&line) == B57600 && (line.c_cflag & CSTOPB) != 0;
    };
    EXPECT_TRUE(Eventually(set)) << server.Stderr() << client.Stderr();
    // A pseudo-terminal keeps 8 data bits and no parity.
    EXPECT_TRUE(client.Says("did not take 7E2 (it keeps 8N2)")) << client.Stderr();

    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    Bytes every;
    for (int round = 0; round < 16; ++round)
        for (int value = 0; value < 256; ++value)
            every.push_back(static_cast<unsigned char>(value));
    EXPECT_TRUE(Exchange(line, every, every.size(), 10s) == every) << server.Stderr() << client.Stderr();
    close(line);
    close(watch);
}

} // namespace
