/*
 * Makes the links that cases run over, moves bytes across them and reads the clocks that time
 * them. New descriptors go into Fd objects, which close them unless Release has given them away. A
 * failed set-up call ends the program through Fail, so callers get a working link or do not
 * return. WriteAll and ReadExactly expect blocking descriptors; ReadWaiting expects one prepared
 * by SetNonBlocking or ReturnAtOnce.
 */
#include "links.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0)
        ::close(fd_);
}

int Fd::Release() {
    int fd = fd_;
    // With -1 here the destructor closes nothing; the caller now owns the descriptor.
    fd_ = -1;
    return fd;
}

void Fail(const char *what) {
    // Comes before anything else that could change errno.
    std::perror(what);
    std::exit(2);
}

TcpPair MakeTcpPair() {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so bind picks a free one; getsockname then writes it into address,
    // which connect uses below.
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        Fail("listen on loopback");
    TcpPair pair;
    pair.a = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // One thread can connect and then accept, because the kernel completes the connection in the
    // listener's queue.
    if (pair.a.get() < 0 || ::connect(pair.a.get(), reinterpret_cast<sockaddr *>(&address), length) != 0)
        Fail("connect");
    pair.b = Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (pair.b.get() < 0)
        Fail("accept");
    return pair;
}

PipeEnds MakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe2");
    return {Fd(ends[0]), Fd(ends[1])};
}

namespace {

void MakeRaw(int fd) {
    termios settings;
    if (::tcgetattr(fd, &settings) != 0)
        Fail("tcgetattr");
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem status lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    // A read blocks until at least one byte is there, with no time limit.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        Fail("tcsetattr");
}

} // namespace

Pty MakePty() {
    int master = -1;
    int slave = -1;
    char name[64];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        Fail("openpty");
    Pty pty{Fd(master), Fd(slave), name};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    MakeRaw(slave);
    MakeRaw(master);
    return pty;
}

Fd OpenRawTerminal(const std::string &name) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    Fd fd(::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        Fail("open terminal");
    MakeRaw(fd.get());
    return fd;
}

void ReturnAtOnce(int terminal) {
    termios settings;
    if (::tcgetattr(terminal, &settings) != 0)
        Fail("tcgetattr");
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(terminal, TCSANOW, &settings) != 0)
        Fail("tcsetattr");
}

void SetNonBlocking(int fd) {
    // The present flags are fetched first so that setting O_NONBLOCK keeps the others.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        Fail("fcntl O_NONBLOCK");
}

ssize_t ReadWaiting(int fd, void *data, std::size_t count, bool terminal) {
    for (;;) {
        ssize_t got = ::read(fd, data, count);
        // A read of 0 is ambiguous: on a terminal with VMIN 0 it means nothing has come yet, on a
        // socket the end of the stream. The terminal argument decides between waiting and
        // returning 0.
        bool nothing = got < 0 ? errno == EAGAIN || errno == EINTR : got == 0 && terminal;
        if (!nothing)
            return got;
        pollfd waiting{fd, POLLIN, 0};
        // An interrupted poll is no failure; the loop just tries the read again.
        if (::poll(&waiting, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
}

namespace {

// Repeats `move` (a read or a write of the rest) until `count` bytes have
// moved: a blocking descriptor may move fewer at a time.
template <class Byte, class Move>
void MoveAll(Byte *next, std::size_t count, const char *what, Move move) {
    while (count != 0) {
        ssize_t moved = move(next, count);
        if (moved < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too: the stream ended before count bytes came, and looping on
        // would never finish.
        if (moved <= 0)
            Fail(what);
        // If 6 of 10 bytes moved, the next call starts 6 further on with 4 to go.
        next += moved;
        count -= static_cast<std::size_t>(moved);
    }
}

} // namespace

void WriteAll(int fd, const void *data, std::size_t count) {
    MoveAll(static_cast<const char *>(data), count, "write",
            [fd](const char *next, std::size_t rest) { return ::write(fd, next, rest); });
}

void ReadExactly(int fd, void *data, std::size_t count) {
    MoveAll(static_cast<char *>(data), count, "read",
            [fd](char *next, std::size_t rest) { return ::read(fd, next, rest); });
}

// The steady clock never steps back, but its starting point is arbitrary, so only differences
// between two calls mean anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    timespec now;
    // The thread must not have been joined yet, since its handle is needed to find the clock.
    if (::pthread_getcpuclockid(thread, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        Fail("thread CPU clock");
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace bench
