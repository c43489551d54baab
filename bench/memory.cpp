// Memory: the size of each port object, and the heap bytes each operation
// allocates (the goal is none), counted by the allocator hook.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/readable_pipe.hpp>
#include <asio/serial_port.hpp>
#include <asio/writable_pipe.hpp>
#include <asio/write.hpp>
#include <libserialport.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "cases.h"
#include "harness.h"
#include "heap.h"
#include "links.h"
#include "ports.h"

namespace bench {

namespace {

constexpr int kPasses = 1000;
constexpr int kOperations = 11;

Trial Fixed(double value) { return {value, {}}; }

// Heap bytes per call of `pass`, which makes `calls` operations.
Trial HeapPerCall(const std::function<void()> &pass, int calls) {
    pass(); // the first pass may meet one-time set-up of the C library
    HeapCounter counter;
    for (int i = 0; i < kPasses; ++i)
        pass();
    HeapTally tally = counter.Take();
    Trial trial{static_cast<double>(tally.bytes) / (static_cast<double>(kPasses) * calls), {}};
    if (tally.calls != 0)
        trial.remark = std::to_string(tally.calls) + " allocations";
    return trial;
}

void FeedTwo(int fd) {
    static const unsigned char two[2] = {'a', 'b'};
    WriteAll(fd, two, sizeof two);
}

// The far end is non-blocking (SetNonBlocking before counting).
void DrainAll(int fd) {
    unsigned char buffer[256];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Every one of the eleven operations once, on a port whose link gets two
// bytes to read through `feed` and is emptied of what the port wrote
// through `drain`.
void ElevenOperations(TCom &port, int feed, int drain) {
    static unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char into[4];
    port.ClearInbound();
    FeedTwo(feed);
    port.ReadByte();
    port.ReadBytes(into, 1);
    port.BytesReady();
    port.Carrier();
    port.SendByte(1);
    port.SendBytes(data, sizeof data);
    port.BufferByte(2);
    port.BufferBytes(data, sizeof data);
    port.UnbufferBytes();
    port.BufferByte(3);
    port.ClearOutbound();
    DrainAll(drain);
}

Trial TcpOperations() {
    TcpPair pair = MakeTcpPair();
    int far = pair.b.get();
    SetNonBlocking(far);
    TTcpip port;
    Adopt(port, std::move(pair.a));
    return HeapPerCall([&] { ElevenOperations(port, far, far); }, kOperations);
}

Trial SerialOperations() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    int far = pty.master.get();
    SetNonBlocking(far);
    return HeapPerCall([&] { ElevenOperations(port, far, far); }, kOperations);
}

Trial PipeOperations() {
    TPipe port;
    TPipe far;
    Join(port, far);
    int in = FdOf(far.WriteHandle);
    int out = FdOf(far.ReadHandle);
    SetNonBlocking(out);
    return HeapPerCall([&] { ElevenOperations(port, in, out); }, kOperations);
}

// The peers' counterparts: a byte written to `out`, two bytes fed at `feed`
// and read from `in`, and what reached `drain` emptied.
template <class Out, class In>
Trial AsioWriteAndRead(Out &out, In &in, int feed, int drain) {
    return HeapPerCall(
        [&] {
            unsigned char byte = 1;
            asio::write(out, asio::buffer(&byte, 1));
            FeedTwo(feed);
            unsigned char two[2];
            asio::read(in, asio::buffer(two));
            DrainAll(drain);
        },
        2);
}

Trial TcpAsioOperations() {
    TcpPair pair = MakeTcpPair();
    int far = pair.b.get();
    SetNonBlocking(far);
    asio::io_context context;
    asio::ip::tcp::socket socket(context, asio::ip::tcp::v4(), pair.a.Release());
    return AsioWriteAndRead(socket, socket, far, far);
}

Trial SerialAsioOperations() {
    Pty pty = MakePty();
    int far = pty.master.get();
    SetNonBlocking(far);
    asio::io_context context;
    asio::serial_port port(context, pty.name);
    return AsioWriteAndRead(port, port, far, far);
}

Trial SerialSerialportOperations() {
    SerialportOnPty line;
    int far = line.slave();
    SetNonBlocking(far);
    return HeapPerCall(
        [&] {
            unsigned char byte = 1;
            sp_blocking_write(line.port(), &byte, 1, 0);
            FeedTwo(far);
            unsigned char two[2];
            sp_blocking_read(line.port(), two, sizeof two, 0);
            DrainAll(far);
        },
        2);
}

Trial PipeAsioOperations() {
    PipeEnds there = MakePipe();
    PipeEnds back = MakePipe();
    int far = back.write.get();
    int drained = there.read.get();
    SetNonBlocking(drained);
    asio::io_context context;
    asio::writable_pipe out(context, there.write.Release());
    asio::readable_pipe in(context, back.read.Release());
    return AsioWriteAndRead(out, in, far, drained);
}

// Opening and closing: a whole port's life but its use.
Trial TcpOpenClose() {
    return HeapPerCall(
        [] {
            TcpPair pair = MakeTcpPair();
            TTcpip port;
            Adopt(port, std::move(pair.a));
        },
        1);
}

Trial SerialOpenClose() {
    Pty pty = MakePty();
    return HeapPerCall(
        [&] {
            TSerial port;
            Open(port, pty.name);
        },
        1);
}

Trial PipeOpenClose() {
    return HeapPerCall(
        [] {
            TPipe port;
            if (port.Initialize() != 1)
                Fail("TPipe::Initialize");
        },
        1);
}

Trial SerialportOpenClose() {
    return HeapPerCall([] { SerialportOnPty line; }, 1);
}

} // namespace

void AddMemoryCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"sizeof TSerial", kBytes,
         {[] { return Fixed(sizeof(TSerial)); }, {}, [] { return Fixed(sizeof(asio::serial_port)); }, {}},
         "buffers inside the object; Asio's port object only", true});
    Add({"sizeof TTcpip", kBytes,
         {[] { return Fixed(sizeof(TTcpip)); }, {}, [] { return Fixed(sizeof(asio::ip::tcp::socket)); }, {}},
         "buffers inside the object; Asio's socket object only", true});
    Add({"sizeof TPipe", kBytes,
         {[] { return Fixed(sizeof(TPipe)); }, {},
          [] { return Fixed(sizeof(asio::readable_pipe) + sizeof(asio::writable_pipe)); }, {}},
         "both directions", true});
    Add({"sizeof TStdio", kBytes, {[] { return Fixed(sizeof(TStdio)); }, {}, {}, {}}, "", true});
    Add({"heap per operation, TCP", kHeapPerOperation, {TcpOperations, {}, TcpAsioOperations, {}},
         "tcom: each of the eleven operations; peers: a write and a read", true});
    Add({"heap per operation, serial", kHeapPerOperation,
         {SerialOperations, {}, SerialAsioOperations, SerialSerialportOperations},
         "tcom: each of the eleven operations; peers: a write and a read", true});
    Add({"heap per operation, pipe", kHeapPerOperation, {PipeOperations, {}, PipeAsioOperations, {}},
         "tcom: each of the eleven operations; peers: a write and a read", true});
    Add({"heap per open and close, TCP", kHeapPerOperation, {TcpOpenClose, {}, {}, {}},
         "adopting a socket: Initialize looks up this machine's own name, and the C library's lookup allocates",
         true});
    Add({"heap per open and close, serial", kHeapPerOperation, {SerialOpenClose, {}, {}, SerialportOpenClose},
         "", true});
    Add({"heap per open and close, pipe", kHeapPerOperation, {PipeOpenClose, {}, {}, {}}, "", true});
    // clang-format on
}

} // namespace bench
