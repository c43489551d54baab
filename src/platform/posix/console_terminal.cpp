#include "platform/posix/console_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/signals.h"

namespace platform::terminal {
namespace {

int terminal = -1;
bool attached = false;
// Only the process that changed the settings puts them back: a child forked
// from it that exits must not undo them under its parent.
pid_t owner = 0;
volatile sig_atomic_t inRead = 0;
volatile sig_atomic_t oursApplied = 0;

// The settings we change: key by key, no echo, no translation of the keys
// (Enter stays 13, Ctrl+S and Ctrl+Q, Ctrl+V are keys like any other), and
// while a read waits no signal keys. Everything else on the terminal is the
// user's and the application's (output processing included: a line feed
// still shows as a new line), and we never write it: what they change
// between our calls stays changed, after we leave too.
constexpr tcflag_t kInputOff = ICRNL | INLCR | IGNCR | ISTRIP | IXON;
constexpr tcflag_t kLocalOff = ECHO | ECHONL | ICANON | IEXTEN;

// The user's values of what we change, as the terminal had them when we
// took it; valid while oursApplied.
struct Taken {
    tcflag_t input;
    tcflag_t local;
    cc_t min;
    cc_t time;
};
Taken taken;

// Everything here runs in signal handlers too: it keeps to async-signal-safe
// calls (tcgetattr, tcsetattr, tcgetpgrp, getpid, sigaction,
// pthread_sigmask, raise).

// A process in the background that read or changed the terminal would be
// stopped (SIGTTIN, SIGTTOU); we look at the foreground first and keep
// both blocked meanwhile, so that the port never stops the process.
class NoJobStops {
public:
    NoJobStops() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTIN);
        sigaddset(&stops, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    }
    ~NoJobStops() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    NoJobStops(const NoJobStops &) = delete;
    NoJobStops &operator=(const NoJobStops &) = delete;

private:
    sigset_t saved_;
};

bool Foreground() { return tcgetpgrp(terminal) == getpgrp(); }

void Apply(const termios &settings) {
    while (tcsetattr(terminal, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

// Changes only what we own, on the terminal's settings as they are now.
// Only in the foreground: a job in the background leaves the terminal to the
// one in front, and takes it at its first call once it is there itself.
void ApplyOurs() {
    if (getpid() != owner)
        return;
    NoJobStops guard;
    termios now;
    if (!Foreground() || tcgetattr(terminal, &now) != 0)
        return;
    if (!oursApplied)
        taken = {now.c_iflag & kInputOff, now.c_lflag & (kLocalOff | ISIG), now.c_cc[VMIN], now.c_cc[VTIME]};
    now.c_iflag &= ~kInputOff;
    now.c_lflag &= ~(kLocalOff | ISIG);
    if (!inRead)
        now.c_lflag |= taken.local & ISIG;
    now.c_cc[VMIN] = 1;
    now.c_cc[VTIME] = 0;
    Apply(now);
    oursApplied = 1;
}

// Also from the background, when the process was put there without a stop:
// the user's settings must come back when we leave, and a SIGTTOU stop on
// the way out would keep the process from ending.
void PutBack() {
    if (getpid() != owner || !oursApplied)
        return;
    NoJobStops guard;
    termios now;
    if (tcgetattr(terminal, &now) == 0) {
        now.c_iflag = (now.c_iflag & ~kInputOff) | taken.input;
        now.c_lflag = (now.c_lflag & ~(kLocalOff | ISIG)) | taken.local;
        now.c_cc[VMIN] = taken.min;
        now.c_cc[VTIME] = taken.time;
        Apply(now);
    }
    oursApplied = 0;
}

// Every signal ends the process by default, the real-time signals included,
// but these. SIGPIPE ends it too: an application's printf into a `| head`
// that has quit, or our own flush there.
bool EndsByDefault(int signal) {
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;
    default: return true;
    }
}

bool IsFault(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL; }

void OnEnding(int signal, siginfo_t *info, void *) {
    int saved = errno;
    PutBack();
    // The handler was reset to the default on entry. A fault sent by the
    // kernel recurs when we return and ends the process where it happened;
    // any other signal is raised again, to be taken once we return.
    if (!IsFault(signal) || info == nullptr || info->si_code <= 0)
        raise(signal);
    errno = saved;
}

void Install(int signal, void (*handler)(int, siginfo_t *, void *), int flags) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART | flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Stopped by Ctrl+Z (between reads) or kill -TSTP: the shell gets the
// user's settings while we are stopped, and ours come back on continuing.
void OnStop(int, siginfo_t *, void *) {
    int saved = errno;
    PutBack();
    RaiseAtDefault(SIGTSTP); // the stop happens here
    Install(SIGTSTP, OnStop, 0);
    ApplyOurs();
    errno = saved;
}

// Continued after a stop we did not see (SIGSTOP): the shell may have put
// its own settings on the terminal meanwhile. Continued in the background
// (bg), we leave the terminal to the shell.
void OnContinue(int, siginfo_t *, void *) {
    int saved = errno;
    ApplyOurs();
    errno = saved;
}

// Our handlers go only where the signal still has its default action: an
// application that handles a signal itself keeps its handler, and is
// expected to end through exit(), which puts the settings back.
void InstallWhereDefault(int signal, void (*handler)(int, siginfo_t *, void *), int flags) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
        Install(signal, handler, flags);
}

void PutBackAtExit() { PutBack(); }

} // namespace

int Attach() {
    if (attached) {
        if (terminal >= 0 && !oursApplied)
            ApplyOurs();
        return terminal;
    }
    attached = true;
    int fd;
    do {
        fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (!isatty(fd)) {
        close(fd);
        return -1;
    }
    terminal = fd;
    owner = getpid();
    std::atexit(PutBackAtExit);
    // sigaction refuses SIGKILL and the few real-time signals the C library
    // keeps for itself: those are left as they are.
    for (int signal = 1; signal < NSIG; ++signal)
        if (EndsByDefault(signal))
            InstallWhereDefault(signal, OnEnding, SA_RESETHAND);
    InstallWhereDefault(SIGTSTP, OnStop, 0);
    InstallWhereDefault(SIGCONT, OnContinue, 0);
    ApplyOurs();
    return terminal;
}

bool InForeground() { return Foreground(); }

// Polls rather than sleeping through: `fg` sends SIGCONT, whose handler
// ends the wait early; the bound covers an application that handles SIGCONT
// itself, or a terminal handed over without one.
bool WaitForForeground() {
    constexpr int kForegroundCheckMs = 100;
    for (;;) {
        pid_t front = tcgetpgrp(terminal);
        if (front < 0)
            return false;
        if (front == getpgrp()) {
            ApplyOurs();
            return true;
        }
        poll(nullptr, 0, kForegroundCheckMs);
    }
}

ssize_t Read(void *into, std::size_t size) {
    NoJobStops guard;
    return read(terminal, into, size);
}

void DiscardTypedAhead() {
    NoJobStops guard;
    if (Foreground())
        tcflush(terminal, TCIFLUSH);
}

Reading::Reading() {
    inRead = 1;
    ApplyOurs();
}

Reading::~Reading() {
    inRead = 0;
    ApplyOurs();
}

} // namespace platform::terminal
