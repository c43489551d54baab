// The echo example as a user runs it: on a pseudo-terminal, and with the
// mistakes a user makes on its command line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "examples/program.h"
#include "support/pty.h"

namespace {

using namespace std::chrono_literals;
using support::Bytes;
using support::Pty;

// The example, started with its standard error on a pipe.
class Echo : public examples::Program {
public:
    // Passing 2 makes Program put the child's standard error on the pipe; its standard output is
    // not captured.
    explicit Echo(std::vector<std::string> args) : Program(TCOM_ECHO_PATH, std::move(args), 2) {}
    // Output drains the pipe, so each call returns only the text that came since the last one.
    std::string Errors() { return Output(); }
};

// An unfinished last line is not counted, so a message without its newline fails the check for
// exactly one line.
std::size_t Lines(const std::string &text) {
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(EchoExample, SendsBackWhatItReceivesUntilStopped) {
    Pty pty;
    if (!pty.Ok())
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    Echo echo({pty.Name(), "115200"});
    ASSERT_TRUE(echo.Started());
    // Its line is raw once it has opened the device.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Until canonical mode is off, the terminal would hold input back for a line end and treat
    // some bytes as control characters. The deadline keeps a program that never opens the device
    // from hanging the test.
    while ((pty.Settings().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    Bytes data = support::Pattern(5000, 5);
    std::thread sender([&] { pty.Send(data); });
    Bytes back = pty.Receive(data.size());
    // The thread uses data and pty by reference and must be joined before either goes away;
    // destroying a joinable std::thread ends the process.
    sender.join();
    EXPECT_TRUE(back == data) << back.size() << " of " << data.size();

    echo.Signal(SIGTERM);
    EXPECT_EQ(echo.Exit(), 0);
    // Read after Exit, when the closing message is already in the pipe.
    std::string errors = echo.Errors();
    EXPECT_NE(errors.find("stopped after 5000 bytes"), std::string::npos) << errors;
}

TEST(EchoExample, MistakesGetOneClearLineAndAFailingExit) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // The baud rate cases name /dev/null, a path that exists, so the expected complaint is about
    // the rate and not a missing device.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"/dev/tcom-none"}, 1, "cannot open /dev/tcom-none"},
        {{"COM4000"}, 1, "cannot open COM4000"},
        {{"/dev/null", "fast"}, 2, "baud rate"},
        {{"/dev/null", "0"}, 2, "baud rate"},
        {{"/dev/null", "99999999999"}, 2, "baud rate"},
        {{"/dev/a-name-longer-than-fifteen"}, 2, "device name"},
        {{"a", "1", "b"}, 2, "usage"},
    };
    for (const Case &c : cases) {
        Echo echo(c.args);
        ASSERT_TRUE(echo.Started());
        // Exit comes before Errors, so the whole message is there to search and count.
        EXPECT_EQ(echo.Exit(), c.status) << c.says;
        std::string errors = echo.Errors();
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        EXPECT_EQ(Lines(errors), 1u) << errors;
    }
}

TEST(EchoExample, DeviceInUseIsRefused) {
    Pty pty;
    if (!pty.Ok())
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    Echo first({pty.Name()});
    ASSERT_TRUE(first.Started());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Errors consumes what it reads, which is harmless here as the first program's text is not
    // looked at again.
    while (first.Errors().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    Echo second({pty.Name()});
    EXPECT_EQ(second.Exit(), 1);
    EXPECT_NE(second.Errors().find("another program holds it"), std::string::npos);
}

} // namespace
