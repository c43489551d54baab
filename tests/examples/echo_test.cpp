// The echo example as a user runs it: on a pseudo-terminal, and with the
// mistakes a user makes on its command line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "serial/pty.h"

namespace {

using namespace std::chrono_literals;
using tcom_test::Bytes;
using tcom_test::Pty;

// The example, started with its standard error on a pipe.
class Echo {
public:
    // Any failure here leaves pid_ at -1, which Started reports; the constructor itself throws
    // nothing for it.
    explicit Echo(std::vector<std::string> args) {
        int pipeEnds[2];
        // Close-on-exec keeps both pipe ends out of the started program. The copy that adddup2
        // makes as descriptor 2 does not carry the flag, so that one alone stays open there.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        stderr_ = pipeEnds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        // argv holds bare pointers into args, which lives until the constructor returns and so
        // outlasts the spawn call.
        std::vector<char *> argv{const_cast<char *>(TCOM_ECHO_PATH)};
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number, and after a failure the pid it stored is
        // unspecified, hence the reset.
        if (posix_spawn(&pid_, TCOM_ECHO_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With this copy closed, the child's descriptor 2 is the write end that remains, and its
        // exit ends the stream.
        close(pipeEnds[1]);
    }
    ~Echo() {
        // A child already reaped by Exit has pid_ at -1 and is skipped. SIGKILL cannot be caught,
        // so the wait that follows does not hang on a child ignoring signals.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stderr_ >= 0)
            close(stderr_);
    }

    bool Started() const { return pid_ > 0; }
    // Call it only while Started() holds: kill with -1 addresses every process the caller may
    // signal.
    void Signal(int signal) const { kill(pid_, signal); }

    // The exit status, or -1 when it did not exit within the time.
    int Exit(std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the number may be given to another process, so it is forgotten
                // before the destructor could signal it.
                pid_ = -1;
                // A child ended by SIGTERM (15) gives 128 + 15 = 143, as a shell would report it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // What it wrote to standard error up to now (after it exited: all of it).
    std::string Errors() {
        std::string text;
        char buffer[512];
        // Without O_NONBLOCK the loop would block on a running child that has written nothing; now
        // read returns -1 there and the loop ends.
        fcntl(stderr_, F_SETFL, O_NONBLOCK);
        ssize_t n;
        // Reading empties the pipe, so a second call returns only what arrived since the first.
        while ((n = read(stderr_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int stderr_ = -1;
};

// Counts newlines, so text after the last newline adds nothing: "a\nb" gives 1.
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
    while ((pty.Settings().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    Bytes data = tcom_test::Pattern(5000, 5);
    // A second thread sends, so that the echo is drained while data still goes in; a full terminal
    // buffer could otherwise stall both directions.
    std::thread sender([&] { pty.Send(data); });
    Bytes back = pty.Receive(data.size());
    sender.join();
    EXPECT_TRUE(back == data) << back.size() << " of " << data.size();

    echo.Signal(SIGTERM);
    // Status 0 shows that the program handles SIGTERM itself; dying of it would give 143.
    EXPECT_EQ(echo.Exit(), 0);
    std::string errors = echo.Errors();
    EXPECT_NE(errors.find("stopped after 5000 bytes"), std::string::npos) << errors;
}

TEST(EchoExample, MistakesGetOneClearLineAndAFailingExit) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // Status 2 goes with a mistake in the arguments, 1 with a device that does not open.
    // 99999999999 does not fit in 32 bits, and the long device name has 31 characters.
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
    // The first output is taken as the sign that the device is held; starting the second program
    // sooner could let it get there first.
    while (first.Errors().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    Echo second({pty.Name()});
    EXPECT_EQ(second.Exit(), 1);
    EXPECT_NE(second.Errors().find("another program holds it"), std::string::npos);
}

} // namespace
