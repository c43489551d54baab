// Running tcomcat as a user does, with real peers: a child process, loopback
// sockets on ports picked free, pseudo-terminals from socat, a tmux terminal.
#ifndef TCOMCAT_TESTS_HARNESS_POSIX_H
#define TCOMCAT_TESTS_HARNESS_POSIX_H

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/ports.h"

namespace harness {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// A process started with its standard error in a file of its own.
class Process {
public:
    // argv[0] is looked up on PATH unless it holds a slash.
    explicit Process(std::vector<std::string> argv);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // The exit status (128 + signal), or -1 when it ran past `limit` (it is
    // then killed).
    int Wait(std::chrono::milliseconds limit = 10s);
    bool Running();
    std::string Stderr() const;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_;
};

// Whether process `pid` still runs: neither gone nor a zombie that only
// waits for whoever inherited it to reap it.
bool Alive(pid_t pid);

std::string Tcomcat();
// The path of a program, or "" when it is not installed.
std::string Find(const char *program);

Bytes Random(std::size_t size, unsigned seed);

// A TCP port on loopback that nobody listens on right now, for tcomcat to
// listen on.
using support::FreePort;
// A listening socket on 127.0.0.1 and its port.
int Listen(std::uint16_t &port);
// Connects to 127.0.0.1:port, trying again while nobody listens yet.
int Connect(std::uint16_t port, std::chrono::milliseconds limit = 5s);
// Accepts one connection, waiting at most `limit`; -1 when none came.
int Accept(int listening, std::chrono::milliseconds limit = 5s);

// Sends `out` from another thread while reading until `expected` bytes have
// come, the peer closed, or `limit` passed; returns what came.
Bytes Exchange(int fd, const Bytes &out, std::size_t expected, std::chrono::milliseconds limit = 20s);
// Reads until the peer closes or `limit` passes.
Bytes ReadToEnd(int fd, std::chrono::milliseconds limit = 10s);
// Gives up after `limit`: a peer that stops reading must not hang a test.
void WriteAll(int fd, const Bytes &bytes, std::chrono::milliseconds limit = 20s);
Bytes Text(const std::string &text);

// Two pseudo-terminals joined back to back by socat: what one side's slave
// receives the other's sends. Empty names when socat is missing.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    void Close();
    std::string first;
    std::string second;

private:
    Process *socat_ = nullptr;
};

// Opens a terminal device raw, for a test to talk through.
int OpenRaw(const std::string &device);

// Polls `done` every few milliseconds until it holds or `limit` passes.
template <class Done>
bool Eventually(Done done, std::chrono::milliseconds limit = 5s);

} // namespace harness

#include "harness_wait.h"

#endif
