// tcomcat console tcp:... in a real terminal (tmux): what the server sends
// shows on the screen, keys reach the server (Ctrl+C as the byte 3), and
// Ctrl+] then q quits.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "harness.h"

namespace {

using namespace harness;

class ConsoleTcp : public ::testing::Test {
protected:
    void SetUp() override {
        tmux = Find("tmux");
        if (tmux.empty())
            GTEST_SKIP() << "tmux is not installed";
        server = Listen(port);
        socketName = "tcomcat-test-" + std::to_string(getpid());
        statusFile = "/tmp/" + socketName + ".status";
        unlink(statusFile.c_str());
    }
    void TearDown() override {
        if (tmux.empty())
            return;
        Tmux({"kill-server"}).Wait();
        unlink(statusFile.c_str());
        close(server);
    }
    Process Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {tmux, "-L", socketName});
        return Process(args);
    }
    void Start(const std::string &endpoint) {
        std::string command = Tcomcat() + " console " + endpoint + "; echo status=$? > " + statusFile;
        ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "24", command}).Wait(), 0);
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "0"});
        Tmux(keys).Wait();
    }
    std::string Screen() {
        // Process drops standard output: the screen comes through a file.
        Tmux({"capture-pane", "-t", "0", ";", "save-buffer", statusFile + ".screen"}).Wait();
        std::ifstream file(statusFile + ".screen");
        std::stringstream text;
        text << file.rdbuf();
        unlink((statusFile + ".screen").c_str());
        return text.str();
    }
    std::string Status() {
        std::ifstream file(statusFile);
        std::string line;
        std::getline(file, line);
        return line;
    }

    std::string tmux;
    std::string socketName;
    std::string statusFile;
    std::uint16_t port = 0;
    int server = -1;
};

TEST_F(ConsoleTcp, ShowsOutputPassesKeysAndQuitsOnTheEscape) {
    Start("tcp:127.0.0.1:" + std::to_string(port));
    int connection = Accept(server);
    ASSERT_GE(connection, 0);
    WriteAll(connection, Text("hello from the server\n"));
    EXPECT_TRUE(Eventually([&] { return Screen().find("hello from the server") != std::string::npos; }))
        << Screen();

    Keys({"abc"});
    EXPECT_EQ(Exchange(connection, {}, 3, 5s), Text("abc"));
    // Ctrl+C is a key for the server, not a signal to tcomcat.
    Keys({"C-c"});
    EXPECT_EQ(Exchange(connection, {}, 1, 5s), Bytes{3});
    // Ctrl+] twice sends one Ctrl+].
    Keys({"C-]", "C-]"});
    EXPECT_EQ(Exchange(connection, {}, 1, 5s), Bytes{0x1d});

    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; })) << Status() << Screen();
    EXPECT_TRUE(ReadToEnd(connection, 5s).empty()) << "the quit keys are not sent";
    close(connection);
}

} // namespace
