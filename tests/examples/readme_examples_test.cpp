// The README's example programs (tools/examples), run as it shows them: the
// serial one with a pseudo-terminal as its modem, the TCP client against the
// echo server by clients in turn, the pipe parent with its child.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "examples/program.h"
#include "serial/pty.h"
#include "support/ports.h"

namespace {

using examples::Program;
using tcom_test::Bytes;
using tcom_test::Pty;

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

TEST(ReadmeExamples, TcpEchoServerServesClientsInTurn) {
    unsigned short port = support::FreePort();
    ASSERT_NE(port, 0);
    std::string portText = std::to_string(port);
    Program server(TCOM_TCP_ECHO_SERVER_PATH, {portText}, kStdout);
    ASSERT_TRUE(server.Started());
    for (int client = 1; client <= 3; ++client) {
        // The first client may come before the server listens.
        std::string reply;
        int status = -1;
        for (int attempt = 0; attempt < 200 && status != 0; ++attempt) {
            Program hello(TCOM_TCP_CLIENT_PATH, {portText}, kStdout);
            status = hello.Exit();
            reply = hello.Output();
            if (status != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(status, 0) << "client " << client;
        EXPECT_EQ(std::string("hello\n").substr(0, reply.size()), reply) << "client " << client;
        EXPECT_FALSE(reply.empty()) << "client " << client;
    }
    EXPECT_TRUE(server.Says("client 127.0.0.1\n"));
    EXPECT_EQ(server.Exit(std::chrono::milliseconds(0)), -1) << "the server serves on";
}

TEST(ReadmeExamples, TcpClientWithNobodyListeningFails) {
    unsigned short port = support::FreePort();
    ASSERT_NE(port, 0);
    Program hello(TCOM_TCP_CLIENT_PATH, {std::to_string(port)}, kStdout);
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
