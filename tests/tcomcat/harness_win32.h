// Running tcomcat.exe as a user does, on Windows: a process with its
// standard error in a file, and the test itself as a TCP client on loopback.
#ifndef TCOMCAT_TESTS_HARNESS_WIN32_H
#define TCOMCAT_TESTS_HARNESS_WIN32_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "support/child.h"

namespace harness {

// A process started with its standard input and output on the null device
// and its standard error in a file of its own.
class Process {
public:
    // Each argument is passed as one word; none may hold a quote.
    Process(const std::string &program, const std::vector<std::string> &arguments);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool Started() const { return started_; }
    // The exit code, or -1 when it ran past `limit`: it is then ended as by
    // the task manager, with no chance to clean up.
    long Wait(std::chrono::milliseconds limit = 10s);
    std::string Stderr() const;

private:
    support::Child child_;
    bool started_ = false;
    long status_ = -1;
    std::string errPath_;
};

// tcomcat.exe, and the program the tests hand to its exec: endpoint, with
// its arguments, as the text after "exec:".
std::string Tcomcat();
std::string ExecProgram(const std::string &arguments);

// A socket on 127.0.0.1: connected, or listening on a port the system picks.
// Handles that a started process would inherit are kept from it.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Connects to `port`, trying again while nobody listens there yet.
    bool Connect(std::uint16_t port, std::chrono::milliseconds limit = 10s);
    // Listens, and says on which port.
    std::uint16_t Listen();
    // Sends `out` from another thread while reading until `expected` bytes
    // have come, the peer closed, or `limit` passed; returns what came.
    Bytes Exchange(const Bytes &out, std::size_t expected, std::chrono::milliseconds limit = 30s);
    Bytes ReadToEnd(std::chrono::milliseconds limit = 10s) { return Exchange({}, SIZE_MAX, limit); }
    // Ends what we send; the peer reads the end of the stream.
    void ShutdownSend();
    void Close();

private:
    bool Open();
    void SendAll(const Bytes &bytes, std::chrono::steady_clock::time_point end);
    std::uintptr_t socket_ = ~std::uintptr_t{0};
};

} // namespace harness

#endif
