// The console on POSIX: standard input and output as they are, with a
// terminal on standard input put into raw input for as long as we bridge it.
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/handles.h"

namespace tcomcat {

namespace {

using platform::HandleOf;

// Our own copy of a descriptor, for the port to close: standard input and
// output stay open for whatever else writes to them, and a program we start
// must not inherit the copies.
int Copy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Whether standard input can be read at all: descriptor 0 that the caller
// closed holds /dev/null for writing only (sys::KeepStandardDescriptors),
// which reads like the closed descriptor it stands for.
bool Readable(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// Input as the terminal sends it: every byte at once (Ctrl+C, Ctrl+Z, Ctrl+S
// and CR among them, unchanged), no echo. Output is left as the user has it,
// so a line feed from the far side still starts a new line on the screen.
termios Raw(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

class Console : public Endpoint {
public:
    Console(int input, int output, bool typed, const ConsoleOptions &options)
        : input_(input), stream_(HandleOf(input), HandleOf(output), typed, options) {}
    ~Console() override {
        if (restore_)
            tcsetattr(input_, TCSANOW, &saved_);
    }

    // Puts the terminal into raw input; false, with errno set, when it
    // cannot be.
    bool MakeRaw() {
        if (tcgetattr(input_, &saved_) != 0)
            return false;
        termios raw = Raw(saved_);
        if (tcsetattr(input_, TCSANOW, &raw) != 0)
            return false;
        restore_ = true;
        return true;
    }

    TCom *Port() override { return &stream_; }
    std::string Who() const override { return "console"; }

private:
    int input_;
    termios saved_{};
    bool restore_ = false;
    ConsoleStream stream_;
};

Opened Failed(std::string error) { return Opened{nullptr, "console: " + std::move(error)}; }

} // namespace

Opened OpenConsole(const ConsoleOptions &options) {
    // Standard input closed: the terminal we run in, if there is one.
    int input = Readable(STDIN_FILENO) ? Copy(STDIN_FILENO) : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input < 0)
        return Failed("standard input is closed and there is no terminal to read keys from "
                      "(give it input: tcomcat console ... < file)");
    int output = Copy(STDOUT_FILENO);
    if (output < 0) {
        close(input);
        return Failed(std::string("cannot use standard output: ") + std::strerror(errno));
    }
    bool typed = isatty(input) == 1;
    // A job in the background that changed the terminal's settings, or read
    // from it, would be stopped by the system.
    if (typed && tcgetpgrp(input) != getpgrp()) {
        close(input);
        close(output);
        return Failed("tcomcat runs in the background, and the terminal belongs to the foreground: "
                      "run it in the foreground, or give it input from a pipe or file");
    }
    auto console = std::make_unique<Console>(input, output, typed, options);
    if (typed && !console->MakeRaw())
        return Failed(std::string("cannot set up the terminal: ") + std::strerror(errno));
    if (typed)
        std::fprintf(stderr, "tcomcat: console: type Ctrl+] then q to quit\n");
    return Opened{std::move(console), {}};
}

} // namespace tcomcat
