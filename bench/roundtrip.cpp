// Round trip: one byte there and back between two ports, the far one
// echoing on its own thread.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/readable_pipe.hpp>
#include <asio/serial_port.hpp>
#include <asio/writable_pipe.hpp>
#include <asio/write.hpp>
#include <libserialport.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "cases.h"
#include "harness.h"
#include "links.h"
#include "ports.h"

namespace bench {

namespace {

// Both threads loop exactly this many times, so every trip has its echo and the echoing thread
// ends by itself. The byte sent is the low eight bits of the trip number: trip 255 sends 255 and
// trip 256 sends 0 again.
constexpr int kTrips = 20000;

// Runs echo on a second thread and trip on the caller's, then gives the mean time of a trip in
// microseconds: 0.5 s for the 20000 trips gives 0.5 * 1e6 / 20000 = 25.
template <class Echo, class Trip>
Trial Trips(Echo echo, Trip trip) {
    // The thread holds echo by reference, which stays valid because the join below comes before
    // the return.
    std::thread echoer([&] {
        for (int i = 0; i < kTrips; ++i)
            echo();
    });
    double start = Now();
    for (int i = 0; i < kTrips; ++i)
        trip(static_cast<unsigned char>(i));
    // Read before the join: the last trip already has its echo, so the thread's exit is not timed.
    double seconds = Now() - start;
    echoer.join();
    return {seconds * 1e6 / kTrips, {}};
}

// Each port stays with one thread while the trips run, near with the caller and far with the
// echoer, as TCom requires.
template <class Port>
Trial TcomTrips(Port &near, Port &far) {
    return Trips([&] { far.SendByte(far.ReadByte()); },
                 [&](unsigned char byte) {
                     near.SendByte(byte);
                     near.ReadByte();
                 });
}

// The calls the ports' refills make: a read that returns at once, and a wait
// in the system whenever nothing has come.
unsigned char WaitByte(int fd, bool terminal) {
    unsigned char byte;
    if (ReadWaiting(fd, &byte, 1, terminal) != 1)
        Fail("read");
    return byte;
}

// A send that raises no SIGPIPE, as the TCP port's.
void SendOne(int socket, unsigned char byte) {
    if (::send(socket, &byte, 1, MSG_NOSIGNAL) != 1)
        Fail("send");
}

template <class Stream>
void AsioEcho(Stream &stream) {
    unsigned char byte;
    asio::read(stream, asio::buffer(&byte, 1));
    asio::write(stream, asio::buffer(&byte, 1));
}

// Writes first, the reverse of AsioEcho; if both ends began with the read, each would wait for the
// other forever.
template <class Stream>
void AsioTrip(Stream &stream, unsigned char byte) {
    asio::write(stream, asio::buffer(&byte, 1));
    asio::read(stream, asio::buffer(&byte, 1));
}

// ---- TCP -----------------------------------------------------------------

Trial TcpTcom() {
    TTcpip near;
    TTcpip far;
    Connect(near, far);
    return TcomTrips(near, far);
}

Trial TcpRaw() {
    TcpPair pair = MakeTcpPair();
    SetNonBlocking(pair.a.get());
    SetNonBlocking(pair.b.get());
    // Borrowed descriptors: pair keeps ownership and outlives both lambdas, since Trips joins its
    // thread before returning.
    int near = pair.a.get();
    int far = pair.b.get();
    return Trips([&] { SendOne(far, WaitByte(far, false)); },
                 [&](unsigned char byte) {
                     SendOne(near, byte);
                     WaitByte(near, false);
                 });
}

Trial TcpAsio() {
    TcpPair pair = MakeTcpPair();
    asio::io_context context;
    // Release gives the descriptor up to the asio socket, which closes it. The context is declared
    // first so that it outlives both sockets, and it is never run, because the reads and writes
    // are synchronous.
    asio::ip::tcp::socket near(context, asio::ip::tcp::v4(), pair.a.Release());
    asio::ip::tcp::socket far(context, asio::ip::tcp::v4(), pair.b.Release());
    return Trips([&] { AsioEcho(far); }, [&](unsigned char byte) { AsioTrip(near, byte); });
}

// ---- Pipe ----------------------------------------------------------------

Trial PipeTcom() {
    TPipe near;
    TPipe far;
    Join(near, far);
    return TcomTrips(near, far);
}

// Blocking reads: the pipe port leaves the wait to the system.
Trial PipeRaw() {
    // A pipe carries bytes one way only, so a trip needs two: there takes the byte out and back
    // returns the echo.
    PipeEnds there = MakePipe();
    PipeEnds back = MakePipe();
    return Trips(
        [&] {
            unsigned char byte;
            ReadExactly(there.read.get(), &byte, 1);
            WriteAll(back.write.get(), &byte, 1);
        },
        [&](unsigned char byte) {
            WriteAll(there.write.get(), &byte, 1);
            ReadExactly(back.read.get(), &byte, 1);
        });
}

Trial PipeAsio() {
    PipeEnds there = MakePipe();
    PipeEnds back = MakePipe();
    asio::io_context context;
    asio::writable_pipe nearOut(context, there.write.Release());
    asio::readable_pipe farIn(context, there.read.Release());
    asio::writable_pipe farOut(context, back.write.Release());
    asio::readable_pipe nearIn(context, back.read.Release());
    return Trips(
        [&] {
            unsigned char byte;
            asio::read(farIn, asio::buffer(&byte, 1));
            asio::write(farOut, asio::buffer(&byte, 1));
        },
        [&](unsigned char byte) {
            asio::write(nearOut, asio::buffer(&byte, 1));
            asio::read(nearIn, asio::buffer(&byte, 1));
        });
}

// ---- Serial line over a pseudo-terminal ----------------------------------
// The far end is the pseudo-terminal's other side, echoing with the raw calls
// for every side alike.

void EchoOn(int fd) {
    // The descriptor must already be non-blocking, which each serial case sees to before it starts
    // the trips.
    unsigned char byte = WaitByte(fd, false);
    WriteAll(fd, &byte, 1);
}

Trial SerialTcom() {
    Pty pty = MakePty();
    SetNonBlocking(pty.master.get());
    // Declared after pty and so destroyed before it: the port puts the line's settings back while
    // the master end is still open.
    TSerial port;
    Open(port, pty.name);
    return Trips([&] { EchoOn(pty.master.get()); },
                 [&](unsigned char byte) {
                     port.SendByte(byte);
                     port.ReadByte();
                 });
}

Trial SerialRaw() {
    Pty pty = MakePty();
    SetNonBlocking(pty.master.get());
    Fd line = OpenRawTerminal(pty.name);
    ReturnAtOnce(line.get());
    return Trips([&] { EchoOn(pty.master.get()); },
                 [&](unsigned char byte) {
                     WriteAll(line.get(), &byte, 1);
                     WaitByte(line.get(), true);
                 });
}

Trial SerialAsio() {
    Pty pty = MakePty();
    SetNonBlocking(pty.master.get());
    asio::io_context context;
    // asio opens the slave device itself by name, while pty keeps the master end for the echo.
    asio::serial_port port(context, pty.name);
    return Trips([&] { EchoOn(pty.master.get()); }, [&](unsigned char byte) { AsioTrip(port, byte); });
}

Trial SerialSerialport() {
    SerialportOnPty line;
    SetNonBlocking(line.slave());
    return Trips([&] { EchoOn(line.slave()); },
                 [&](unsigned char byte) {
                     // A timeout of 0 makes both libserialport calls wait without limit. The echo
                     // overwrites the byte just sent.
                     sp_blocking_write(line.port(), &byte, 1, 0);
                     sp_blocking_read(line.port(), &byte, 1, 0);
                 });
}

} // namespace

// The cells run tcom, raw calls, asio, libserialport. An empty cell marks a link without a case
// for that side: libserialport handles serial ports only, so just the serial row fills all four.
void AddRoundTripCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"round trip TCP", kMicrosecondsPerTrip, {TcpTcom, TcpRaw, TcpAsio, {}},
         "every side waits in the system; tcom and raw: a recv that finds nothing, poll, the recv", false});
    Add({"round trip pipe", kMicrosecondsPerTrip, {PipeTcom, PipeRaw, PipeAsio, {}},
         "a system call per ReadByte (no inbound buffer); each write asks the kernel to raise no SIGPIPE",
         false});
    Add({"round trip serial", kMicrosecondsPerTrip, {SerialTcom, SerialRaw, SerialAsio, SerialSerialport},
         "pseudo-terminal; every side waits in the system; tcom and raw: a read that finds nothing, poll, the read",
         false});
    // clang-format on
}

} // namespace bench
