// Running tcomcat as a user does, with real peers: a child process, loopback
// sockets on ports picked free, pseudo-terminals from socat, a tmux terminal.
#ifndef TCOMCAT_TESTS_HARNESS_POSIX_H
#define TCOMCAT_TESTS_HARNESS_POSIX_H

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.h"
#include "support/ports.h"

namespace harness {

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
    // Whether its standard error comes to hold `text` within `limit` (with
    // -v, tcomcat logs "bridging" once both endpoints are open).
    bool Says(const std::string &text, std::chrono::milliseconds limit = 5s) const;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_;
};

// A process that the program under test starts in the background, to show
// whether it ends with the program; killed with the test if it still runs.
class Background {
public:
    Background();
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // The shell text that starts it and writes its id to a file of the test's.
    std::string Command() const;
    // Its id once the program has written it, waiting at most `limit`; 0 until then.
    pid_t Id(std::chrono::milliseconds limit = 5s);
    // Whether it is gone within `limit`: neither running nor a zombie that
    // only waits for whoever inherited it to reap it.
    bool Ends(std::chrono::milliseconds limit = 5s);

private:
    std::string idFile_;
    pid_t id_ = 0;
    bool ended_ = false;
};

std::string Tcomcat();
// The path of a program, or "" when it is not installed.
std::string Find(const char *program);
// What a shell command writes to standard output.
std::string OutputOf(const std::string &command, std::chrono::milliseconds limit = 20s);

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

} // namespace harness

#endif
