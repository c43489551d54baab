// The links every side of a case runs over, made with plain system calls so
// that each side gets the same kind of link: loopback TCP connections, pipes
// and pseudo-terminals in raw mode.
#ifndef TCOM_BENCH_LINKS_H
#define TCOM_BENCH_LINKS_H

#include <pthread.h>

#include <cstddef>
#include <string>

namespace bench {

// A file descriptor this process owns; Release hands it to a port that
// closes it itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.Release()) {}
    Fd &operator=(Fd &&other) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

struct TcpPair {
    Fd a;
    Fd b;
};
// Two connected, blocking loopback sockets.
TcpPair MakeTcpPair();

struct PipeEnds {
    Fd read;
    Fd write;
};
PipeEnds MakePipe();

struct Pty {
    Fd master;
    // Held open for the whole case: a pseudo-terminal whose last slave
    // descriptor closes hangs up, and the next open would find it so.
    Fd slave;
    std::string name;
};
// A pseudo-terminal with both sides raw, so bytes pass unchanged.
Pty MakePty();
// A slave opened by name in raw mode, as a user of the raw calls would open a
// serial device.
Fd OpenRawTerminal(const std::string &name);

// VMIN 0 and VTIME 0: every read returns at once with what has arrived.
void ReturnAtOnce(int terminal);
void SetNonBlocking(int fd);

// Blocking writes of the whole block and reads of exactly count bytes.
void WriteAll(int fd, const void *data, std::size_t count);
void ReadExactly(int fd, void *data, std::size_t count);

// The calls a port makes to wait for input, by hand: a read that returns at
// once (a non-blocking socket, or a terminal with VMIN and VTIME 0) and, when
// nothing has come, a wait in poll before the next. The count read; 0 at a
// socket's end of stream; -1 on a failure.
ssize_t ReadWaiting(int fd, void *data, std::size_t count, bool terminal);

double Now();
double ThreadCpuSeconds(pthread_t thread);

// Ends the program with the failed call's name: a benchmark whose link could
// not be made has nothing to measure.
[[noreturn]] void Fail(const char *what);

} // namespace bench

#endif
