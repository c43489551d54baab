/*
 * Starts the console probe in a session of its own, on a new pseudo-terminal or on none, and lets
 * a test drive it from outside. The probe gets a pipe for its report lines as descriptor 3 and one
 * for go-aheads as descriptor 4, while keys and screen output pass through the terminal's master
 * side. The test keeps the slave side open as well, so it can watch the settings the probe makes
 * and tell from them when to type. Waits are bounded by ten seconds or by a quiet time and show
 * failure in their result. The destructor kills a probe whose end was not collected.
 */
#include "probe_child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace console_test {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int MillisecondsLeft(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void CloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Setting -1 makes a second call harmless, as when the destructor follows StopReading.
void Close(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

ProbeChild::ProbeChild(const std::vector<std::string> &commands, Output output, bool withTerminal) {
    if (withTerminal) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            std::abort();
        CloseOnExec(master_);
        CloseOnExec(slave_);
        // Taken before the probe starts, so that a test can compare the settings after its end
        // with these.
        tcgetattr(slave_, &before_);
    }
    int report[2];
    int go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        std::abort();
    int out = slave_;
    if (output == Output::Pipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            std::abort();
        written_ = fds[0];
        // Lets Written() stop when the pipe is empty instead of waiting. Only the reading end is
        // changed; the probe's writes still block on a full pipe.
        fcntl(written_, F_SETFL, O_NONBLOCK);
        out = fds[1];
    } else if (output == Output::File) {
        const char *dir = std::getenv("TMPDIR");
        std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tcom-console-XXXXXX";
        out = mkostemp(path.data(), O_CLOEXEC);
        if (out < 0)
            std::abort();
        filePath_ = path;
        written_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);

    // The argument list is built before the fork, so the child has no memory to allocate. It
    // points into path and args, which must stay alive and unchanged until execv.
    std::vector<char *> argv;
    std::string path = TCOM_CONSOLE_PROBE;
    argv.push_back(path.data());
    std::vector<std::string> args = commands;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY.
        // Without a terminal, this cuts the probe off from the one the tests run on.
        setsid();
        if (withTerminal && ioctl(slave_, TIOCSCTTY, 0) != 0)
            _exit(126);
        // The copies dup2 makes do not carry close-on-exec, so they outlive execv while the
        // originals close. Descriptor 2 stays the test program's standard error.
        dup2(null, 0);
        dup2(out, 1);
        dup2(report[1], 3);
        dup2(go[0], 4);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stream flushes of the copied test program. 127 means
        // execv failed, 126 that the terminal could not be taken.
        _exit(127);
    }
    close(null);
    // While this process held a writing end, Next() would never see the end of the reports.
    close(report[1]);
    close(go[0]);
    if (out != slave_)
        close(out);
    report_ = report[0];
    go_ = go[1];
}

ProbeChild::~ProbeChild() {
    // A probe the test did not wait for is not waited for here either.
    if (pid_ > 0 && status_ == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int *fd : {&master_, &slave_, &report_, &go_, &written_})
        Close(*fd);
    if (!filePath_.empty())
        unlink(filePath_.c_str());
}

// A read may bring several lines or part of one, so the rest is kept: after "k 0\nt 97\n" arrives,
// this call returns "k 0" and the next "t 97" without reading. Empty also when ten seconds pass
// without a full line.
std::string ProbeChild::Next() {
    auto until = Clock::now() + kPatience;
    for (;;) {
        std::size_t end = reports_.find('\n');
        if (end != std::string::npos) {
            std::string line = reports_.substr(0, end);
            reports_.erase(0, end + 1);
            return line;
        }
        pollfd ready{report_, POLLIN, 0};
        if (poll(&ready, 1, MillisecondsLeft(until)) <= 0)
            return "";
        char buffer[256];
        ssize_t got = read(report_, buffer, sizeof buffer);
        if (got <= 0)
            return "";
        reports_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ProbeChild::Quiet(int ms) {
    pollfd ready{report_, POLLIN, 0};
    // Lines read but not yet handed out count as reports. So does the end of the pipe, which makes
    // poll return at once.
    return reports_.empty() && poll(&ready, 1, ms) == 0;
}

void ProbeChild::Type(const std::string &keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::abort();
}

void ProbeChild::Go() {
    if (write(go_, "g", 1) != 1)
        std::abort();
}

bool ProbeChild::WaitForSettings(const std::function<bool(const termios &)> &wanted) {
    auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (wanted(Settings()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool ProbeChild::WaitUntilAttached() {
    return WaitForSettings([](const termios &t) { return (t.c_lflag & (ECHO | ICANON)) == 0; });
}

bool ProbeChild::WaitUntilReading() {
    return WaitForSettings([](const termios &t) { return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0; });
}

// The quiet time starts again after each piece, so there is no overall limit while output keeps
// coming.
std::string ProbeChild::Screen(int quietMs) {
    std::string shown;
    for (;;) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, quietMs) <= 0)
            return shown;
        char buffer[512];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0)
            return shown;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
}

// May return more than size, since a read takes whatever is there up to 512 bytes, or less when
// the time runs out.
std::string ProbeChild::ScreenOf(std::size_t size) {
    std::string shown;
    auto until = Clock::now() + kPatience;
    while (shown.size() < size) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, MillisecondsLeft(until)) <= 0)
            break;
        char buffer[512];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
}

std::string ProbeChild::Written() {
    std::string got;
    char buffer[512];
    ssize_t n;
    if (!filePath_.empty()) {
        off_t at = 0;
        // Reads from offset 0 at each call, so the result is the whole file so far, as it is for
        // the pipe below.
        while ((n = pread(written_, buffer, sizeof buffer, at)) > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return got;
    }
    // The pipe's reads take the bytes; keep them for the next look.
    while ((n = read(written_, buffer, sizeof buffer)) > 0)
        piped_.append(buffer, static_cast<std::size_t>(n));
    return piped_;
}

void ProbeChild::StopReading() { Close(written_); }

termios ProbeChild::Settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

void ProbeChild::SetSettings(const termios &settings) { tcsetattr(slave_, TCSANOW, &settings); }

int ProbeChild::Wait() {
    // A child can be collected only once, so its status is kept for later calls.
    if (status_ != -1 || pid_ <= 0)
        return status_;
    auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            return status_;
        }
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // status_ stays -1 here, so the destructor still kills the probe.
    return -1;
}

bool SameSettings(const termios &a, const termios &b) {
    // Compares field by field, as the structure may hold padding that means nothing.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace console_test
