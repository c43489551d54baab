// Cost while idle: the CPU time a thread spends per wall-clock second while
// it waits in a read that finds nothing.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/readable_pipe.hpp>
#include <asio/serial_port.hpp>
#include <libserialport.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "cases.h"
#include "harness.h"
#include "links.h"
#include "ports.h"

namespace bench {

namespace {

constexpr auto kSettle = std::chrono::milliseconds(50);
constexpr auto kWatch = std::chrono::milliseconds(500);

// Runs `wait` on a thread of its own, watches its CPU clock for half a
// second once it has settled into the wait, and ends it with `wake`.
Trial IdleShare(const std::function<void()> &wait, const std::function<void()> &wake) {
    std::thread waiter(wait);
    std::this_thread::sleep_for(kSettle);
    double cpu = ThreadCpuSeconds(waiter.native_handle());
    double start = Now();
    std::this_thread::sleep_for(kWatch);
    cpu = ThreadCpuSeconds(waiter.native_handle()) - cpu;
    double wall = Now() - start;
    wake();
    waiter.join();
    return {cpu / wall, {}};
}

void Poke(int fd) {
    unsigned char byte = 1;
    WriteAll(fd, &byte, 1);
}

// A port's ReadByte, ended by Abort from this thread.
template <class Port>
Trial IdleTcom(Port &port) {
    return IdleShare([&] { port.ReadByte(); }, [&] { tcom::RaiseAbort(port); });
}

// A blocking one-byte read of `line`, ended by a byte written to `far`.
Trial IdleRaw(int line, int far) {
    return IdleShare(
        [&] {
            unsigned char byte;
            ReadExactly(line, &byte, 1);
        },
        [&] { Poke(far); });
}

// The same through an Asio stream.
template <class Stream>
Trial IdleAsio(Stream &line, int far) {
    return IdleShare(
        [&] {
            unsigned char byte;
            asio::read(line, asio::buffer(&byte, 1));
        },
        [&] { Poke(far); });
}

// ---- The floor ---------------------------------------------------------------

// A wait that tests a flag every millisecond, and nothing else: poll on a
// pipe that never becomes readable, with a time-out of 1 ms, until the flag
// is set. What one timer wake costs the system sets the least any such wait
// can cost.
Trial WakeEachMillisecond() {
    PipeEnds pipe = MakePipe();
    std::atomic<bool> stop{false};
    return IdleShare(
        [&] {
            while (!stop.load()) {
                pollfd never{pipe.read.get(), POLLIN, 0};
                ::poll(&never, 1, 1);
            }
        },
        [&] { stop.store(true); });
}

// ---- TCP -----------------------------------------------------------------

Trial TcpTcom() {
    TcpPair pair = MakeTcpPair();
    TTcpip port;
    Adopt(port, std::move(pair.b));
    return IdleTcom(port);
}

Trial TcpRaw() {
    TcpPair pair = MakeTcpPair();
    return IdleRaw(pair.b.get(), pair.a.get());
}

Trial TcpAsio() {
    TcpPair pair = MakeTcpPair();
    asio::io_context context;
    asio::ip::tcp::socket socket(context, asio::ip::tcp::v4(), pair.b.Release());
    return IdleAsio(socket, pair.a.get());
}

// ---- Pipe ----------------------------------------------------------------

Trial PipeTcom() {
    TPipe near;
    TPipe far;
    Join(near, far);
    return IdleShare([&] { far.ReadByte(); }, [&] { near.SendByte(1); });
}

Trial PipeRaw() {
    PipeEnds pipe = MakePipe();
    return IdleRaw(pipe.read.get(), pipe.write.get());
}

Trial PipeAsio() {
    PipeEnds pipe = MakePipe();
    asio::io_context context;
    asio::readable_pipe in(context, pipe.read.Release());
    return IdleAsio(in, pipe.write.get());
}

// ---- Serial line over a pseudo-terminal ----------------------------------

Trial SerialTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    return IdleTcom(port);
}

Trial SerialRaw() {
    Pty pty = MakePty();
    Fd line = OpenRawTerminal(pty.name);
    return IdleRaw(line.get(), pty.master.get());
}

Trial SerialAsio() {
    Pty pty = MakePty();
    asio::io_context context;
    asio::serial_port port(context, pty.name);
    return IdleAsio(port, pty.master.get());
}

Trial SerialSerialport() {
    SerialportOnPty line;
    return IdleShare(
        [&] {
            unsigned char byte;
            sp_blocking_read(line.port(), &byte, 1, 0);
        },
        [&] { Poke(line.slave()); });
}

} // namespace

void AddIdleCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"idle wait waking each millisecond (floor)", kCpuShare, {Run{}, WakeEachMillisecond, Run{}, Run{}},
         "poll of 1 ms in a loop: the least any wait that tests Abort each millisecond costs here", false});
    Add({"idle ReadByte, TCP", kCpuShare, {TcpTcom, TcpRaw, TcpAsio, {}},
         "every side waits in the system; tcom wakes each millisecond to test Abort", false});
    Add({"idle ReadByte, pipe", kCpuShare, {PipeTcom, PipeRaw, PipeAsio, {}}, "waits in the system", false});
    Add({"idle ReadByte, serial", kCpuShare, {SerialTcom, SerialRaw, SerialAsio, SerialSerialport},
         "every side waits in the system; tcom wakes each millisecond to test Abort", false});
    // clang-format on
}

} // namespace bench
