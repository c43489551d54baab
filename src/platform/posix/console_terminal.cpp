#include "platform/posix/console_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace platform::terminal {
namespace {

int terminal = -1;
bool attached = false;
// Only the process that changed the settings puts them back: a child forked
// from it that exits must not undo them under its parent.
pid_t owner = 0;
termios original;
termios idle;
termios reading;
volatile sig_atomic_t inRead = 0;
volatile sig_atomic_t oursApplied = 0;

// Everything here runs in signal handlers too: it keeps to async-signal-safe
// calls (tcsetattr, tcgetpgrp, getpid, sigaction, pthread_sigmask, raise).
void Apply(const termios &settings) {
    while (tcsetattr(terminal, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

void ApplyOurs() {
    Apply(inRead ? reading : idle);
    oursApplied = 1;
}

// Also from the background: the user's settings must come back when we
// leave, and a SIGTTOU stop on the way out would keep the process from
// ending.
void PutBack() {
    if (getpid() != owner)
        return;
    sigset_t ttou;
    sigset_t saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    Apply(original);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    oursApplied = 0;
}

// After a stop, only a process in the terminal's foreground takes the
// terminal back; one continued in the background (bg) would take it from the
// shell. It takes it back at its next read instead.
void Resume() {
    if (getpid() == owner && tcgetpgrp(terminal) == getpgrp())
        ApplyOurs();
}

// The signals whose default action does not end the process; every other
// one, the real-time signals included, ends it. SIGPIPE ends it too: an
// application's printf into `| head` that has gone, or our own flush there.
bool LeavesItRunning(int signal) {
    switch (signal) {
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
    case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGKILL: // ends it, but no handler can run
        return true;
    default:
        return false;
    }
}

bool IsFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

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
    struct sigaction action{};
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
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr); // the stop happens here
    Install(SIGTSTP, OnStop, 0);
    Resume();
    errno = saved;
}

// Continued after a stop we did not see (SIGSTOP): the shell may have put
// its own settings on the terminal meanwhile.
void OnContinue(int, siginfo_t *, void *) {
    int saved = errno;
    Resume();
    errno = saved;
}

// Our handlers go only where the signal still has its default action: an
// application that handles a signal itself keeps its handler, and is
// expected to end through exit(), which puts the settings back.
void InstallWhereDefault(int signal, void (*handler)(int, siginfo_t *, void *), int flags) {
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
        Install(signal, handler, flags);
}

void PutBackAtExit() { PutBack(); }

// Key by key, no echo, no translation of the keys (Enter stays 13, Ctrl+S and
// Ctrl+Q, Ctrl+V are keys like any other). Output processing is the user's:
// the terminal still shows a line feed as a new line.
void MakeModes() {
    idle = original;
    idle.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    idle.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    idle.c_cc[VMIN] = 1;
    idle.c_cc[VTIME] = 0;
    reading = idle;
    reading.c_lflag &= ~static_cast<tcflag_t>(ISIG);
}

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
    if (tcgetattr(fd, &original) != 0) {
        close(fd);
        return -1;
    }
    terminal = fd;
    owner = getpid();
    MakeModes();
    std::atexit(PutBackAtExit);
    // The C library keeps a few real-time signals for itself; sigaction
    // refuses those, and they are left as they are.
    for (int signal = 1; signal < NSIG; ++signal)
        if (!LeavesItRunning(signal))
            InstallWhereDefault(signal, OnEnding, SA_RESETHAND);
    InstallWhereDefault(SIGTSTP, OnStop, 0);
    InstallWhereDefault(SIGCONT, OnContinue, 0);
    ApplyOurs();
    return terminal;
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
