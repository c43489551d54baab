// The README's POSIX example programs (tools/examples), run as it shows
// them, their output read: the serial one with a pseudo-terminal as its
// modem, the pipe parent with its child. The TCP ones run on both targets
// (examples_tcp_system_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "examples/program.h"
#include "support/pty.h"

namespace {

using examples::Program;
using support::Bytes;
using support::Pty;

constexpr int kStdout = 1;

TEST(ReadmeExamples, SerialHelloGetsTheModemsReply) {
    Pty pty;
    if (!pty.Ok())
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    Program hello(TCOM_SERIAL_HELLO_PATH, {pty.Name()}, kStdout);
    ASSERT_TRUE(hello.Started());
    Bytes command = pty.Receive(3);
    EXPECT_EQ(std::string(command.begin(), command.end()), "AT\r");
    ASSERT_TRUE(pty.Send(Bytes{'O', 'K', '\r', '\n'}));
    EXPECT_EQ(hello.Exit(), 0);
    std::string reply = hello.Output();
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(std::string("OK\r\n").substr(0, reply.size()), reply); // one delivery: all or a start of it
}

TEST(ReadmeExamples, SerialHelloWithoutADeviceFails) {
    Program hello(TCOM_SERIAL_HELLO_PATH, {"/dev/tcom-none"}, kStdout);
    ASSERT_TRUE(hello.Started());
    EXPECT_EQ(hello.Exit(), 1);
}

TEST(ReadmeExamples, PipeParentTalksToItsChild) {
    Program parent(TCOM_PIPE_PARENT_PATH, {TCOM_PIPE_CHILD_PATH}, kStdout);
    ASSERT_TRUE(parent.Started());
    EXPECT_EQ(parent.Exit(), 0);
    EXPECT_EQ(parent.Output(), "hello\n");
}

} // namespace
