// tcomcat tcp-listen:P exec:... as a user runs it, with raw sockets and socat
// as clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

class ListenExec : public ::testing::Test {
protected:
    std::uint16_t port = FreePort();
    std::string Listening() { return "tcp-listen:" + std::to_string(port); }
};

TEST_F(ListenExec, EchoesMegabytesBothWaysByteForByte) {
    Process tcomcat({Tcomcat(), "-v", Listening(), "exec:cat"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    Bytes out = Pattern(4 << 20, 1);
    Bytes in = Exchange(client, out, out.size());
    EXPECT_TRUE(in == out) << "received " << in.size() << " of " << out.size() << " bytes";
    close(client);
    // The log is on standard error, never in the data.
    EXPECT_TRUE(tcomcat.Says("gone: 4194304 bytes from it")) << tcomcat.Stderr();
    EXPECT_NE(tcomcat.Stderr().find("client 127.0.0.1 connected"), std::string::npos);
}

// Clients in turn, each with a program of its own (the shell's process id
// differs), and a client that ends its stream reads its program's end once
// the program has answered it.
TEST_F(ListenExec, ServesTheNextClientWhenOneGoes) {
    Process tcomcat({Tcomcat(), Listening(), "exec:echo $$; exec cat"});
    std::vector<Bytes> greetings;
    for (const char *word : {"first\n", "second\n", "third\n"}) {
        int client = Connect(port);
        ASSERT_GE(client, 0);
        Bytes hello = Text(word);
        WriteAll(client, hello);
        shutdown(client, SHUT_WR);
        Bytes in = ReadToEnd(client);
        auto line = std::find(in.begin(), in.end(), '\n');
        ASSERT_NE(line, in.end());
        greetings.emplace_back(in.begin(), line);
        EXPECT_EQ(Bytes(line + 1, in.end()), hello);
        close(client);
    }
    EXPECT_NE(greetings[0], greetings[1]);
    EXPECT_NE(greetings[1], greetings[2]);
    EXPECT_TRUE(tcomcat.Running());
}

TEST_F(ListenExec, OnceExitsAfterItsOnlyClient) {
    Process tcomcat({Tcomcat(), "--once", Listening(), "exec:cat"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Exchange(client, Text("x"), 1), Text("x"));
    close(client);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
}

// What the program wrote before it exited reaches the client; then the
// connection ends and tcomcat, serving one client, exits with the program's
// status.
TEST_F(ListenExec, ProgramExitEndsTheBridgeWithItsStatus) {
    Process tcomcat(
        {Tcomcat(), "--once", Listening(), "exec:read line; echo \"got $line\"; head -c 300000 /dev/zero; exit 3"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    WriteAll(client, Text("ping\n"));
    Bytes in = ReadToEnd(client);
    Bytes expected = Text("got ping\n");
    expected.resize(expected.size() + 300000, 0);
    EXPECT_TRUE(in == expected) << "received " << in.size() << " of " << expected.size() << " bytes";
    close(client);
    EXPECT_EQ(tcomcat.Wait(), 3) << tcomcat.Stderr();
}

// A program that stops reading and exits while the client still sends: the
// write it will never read must not keep tcomcat waiting.
TEST_F(ListenExec, ProgramThatExitsMidStreamDoesNotHangTheBridge) {
    Process tcomcat({Tcomcat(), "--once", Listening(), "exec:head -c 100000 >/dev/null; exit 5"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    std::thread flood([client] { WriteAll(client, Pattern(8 << 20, 2)); });
    EXPECT_EQ(tcomcat.Wait(), 5) << tcomcat.Stderr();
    shutdown(client, SHUT_RDWR);
    flood.join();
    close(client);
}

// A program that is a pipeline or a script runs in processes of its own
// under the shell: when tcomcat ends it, none of them may be left running.
TEST_F(ListenExec, EndingTheProgramEndsEveryProcessItStarted) {
    Background sleeper;
    Process tcomcat({Tcomcat(), "--once", Listening(), "exec:" + sleeper.Command() + "; wait"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    ASSERT_GT(sleeper.Id(), 0);
    close(client);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    EXPECT_TRUE(sleeper.Ends()) << "process " << sleeper.Id() << " still runs";
}

// socat as the client, sending a file one way: the program gets every byte
// (TCP to pipe), and sees its input end when the client goes.
TEST_F(ListenExec, SocatClientFileReachesTheProgram) {
    std::string socat = Find("socat");
    if (socat.empty())
        GTEST_SKIP() << "socat is not installed";
    char dir[] = "/tmp/tcomcat-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
    Bytes data = Pattern(3 << 20, 3);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    Process tcomcat({Tcomcat(), "-v", "--once", Listening(), "exec:cat > " + out});
    ASSERT_TRUE(tcomcat.Says("bridging"));
    Process client({socat, "-u", "FILE:" + in, "TCP:127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(client.Wait(), 0) << client.Stderr();
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    Bytes got = Text(Contents(out));
    EXPECT_TRUE(got == data) << "the program got " << got.size() << " of " << data.size() << " bytes";
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
}

// socat reading what a program writes until the end.
TEST_F(ListenExec, SocatClientReadsAProgramToItsEnd) {
    std::string socat = Find("socat");
    if (socat.empty())
        GTEST_SKIP() << "socat is not installed";
    // The client's program writes at once, faster than the client reads.
    Process tcomcat({Tcomcat(), "-v", "--once", Listening(), "exec:seq 1 200000"});
    ASSERT_TRUE(tcomcat.Says("bridging"));
    Process client({socat, "-u", "TCP:127.0.0.1:" + std::to_string(port), "SYSTEM:md5sum >&2"});
    EXPECT_EQ(client.Wait(), 0);
    Process reference({"sh", "-c", "seq 1 200000 | md5sum >&2"});
    EXPECT_EQ(reference.Wait(), 0);
    EXPECT_EQ(client.Stderr(), reference.Stderr());
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
}

} // namespace
