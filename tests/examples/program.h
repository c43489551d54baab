// An example program started as a user starts it, with one of its output
// descriptors (standard output, 1, or standard error, 2) on a pipe the test
// reads.
#ifndef TCOM_TESTS_EXAMPLES_PROGRAM_H
#define TCOM_TESTS_EXAMPLES_PROGRAM_H

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/posix/handles.h"
#include "support/child.h"

namespace examples {

class Program {
public:
    Program(const char *path, std::vector<std::string> args, int captured) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        output_ = pipeEnds[0];
        support::Startup startup;
        (captured == 1 ? startup.output : startup.error) = platform::HandleOf(pipeEnds[1]);
        pid_ = static_cast<pid_t>(support::Start(path, args, startup).id);
        close(pipeEnds[1]);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }

    // The exit status (128 + the signal for one that ended it), or -1 when it
    // did not exit within the time.
    int Exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // What it wrote on the captured descriptor up to now (after it exited:
    // all of it).
    std::string Output() {
        std::string text;
        char buffer[512];
        fcntl(output_, F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = read(output_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    // Waits until its output holds `text`; false when it did not in time.
    bool Says(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while ((said_ += Output()).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string said_;
};

} // namespace examples

#endif
