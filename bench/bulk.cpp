// Bulk throughput: 64 MiB one way, in 16 KiB writes, read in the sizes each
// transport reads (2048 bytes, the whole InBuffer, on TCP and serial lines;
// 16 KiB straight into the caller's memory on pipes).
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

#include <cstdio>
#include <thread>
#include <vector>

#include "cases.h"
#include "harness.h"
#include "links.h"
#include "ports.h"

namespace bench {

namespace {

constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kBlock = 16u << 10;
constexpr std::size_t kInBuffer = 2048;

std::vector<unsigned char> &Block() {
    static std::vector<unsigned char> block = [] {
        std::vector<unsigned char> bytes(kBlock);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        return bytes;
    }();
    return block;
}

// Throughput of `receive`, which returns the bytes it got, against a sender
// started on another thread at the same moment.
template <class Send, class Receive>
Trial Transfer(Send send, Receive receive) {
    double start = Now();
    std::thread sender(send);
    std::size_t got = receive();
    double seconds = Now() - start;
    sender.join();
    Trial trial{static_cast<double>(got) / seconds / 1e6, {}};
    if (got < kTotal) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f%% of the bytes lost",
                      100.0 * static_cast<double>(kTotal - got) / kTotal);
        trial.remark = text;
    }
    return trial;
}

// The 64 MiB, one block a call of `writeBlock`.
template <class WriteBlock>
void SendAll(WriteBlock writeBlock) {
    for (std::size_t sent = 0; sent < kTotal; sent += kBlock)
        writeBlock();
}

// Calls `read` until the 64 MiB have come or a call gets nothing (the link
// has ended or failed); the bytes got.
template <class Read>
std::size_t ReceiveAll(Read read) {
    std::size_t got = 0;
    while (got < kTotal) {
        auto n = static_cast<long>(read());
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void SendRaw(int fd) {
    SendAll([&] { WriteAll(fd, Block().data(), kBlock); });
}

std::size_t DrainRaw(int fd, std::size_t chunk) {
    std::vector<unsigned char> buffer(chunk);
    return ReceiveAll([&] { return ::read(fd, buffer.data(), buffer.size()); });
}

// What an Asio stream delivers: one read_some a call, nothing once it fails.
template <class Stream>
std::size_t ReceiveAllAsio(Stream &stream, unsigned char *buffer, std::size_t size) {
    return ReceiveAll([&] {
        asio::error_code error;
        return stream.read_some(asio::buffer(buffer, size), error);
    });
}

// ---- TCP ---------------------------------------------------------------

Trial TcpTcom() {
    TTcpip sender;
    TTcpip receiver;
    Connect(sender, receiver);
    return Transfer(
        [&] {
            SendAll([&] { sender.SendBytes(Block().data(), kBlock); });
            sender.ClosePort();
        },
        [&] {
            static unsigned char buffer[kBlock];
            return ReceiveAll([&] { return receiver.ReadBytes(buffer, kBlock); });
        });
}

// The same calls as the port's refill: non-blocking 2048-byte reads, and a
// wait in the system whenever nothing has come.
Trial TcpRaw() {
    TcpPair pair = MakeTcpPair();
    SetNonBlocking(pair.b.get());
    return Transfer(
        [&] {
            SendRaw(pair.a.get());
            ::shutdown(pair.a.get(), SHUT_WR);
        },
        [&] {
            unsigned char buffer[kInBuffer];
            return ReceiveAll([&] { return ReadWaiting(pair.b.get(), buffer, sizeof buffer, false); });
        });
}

Trial TcpAsio() {
    TcpPair pair = MakeTcpPair();
    asio::io_context context;
    asio::ip::tcp::socket sender(context, asio::ip::tcp::v4(), pair.a.Release());
    asio::ip::tcp::socket receiver(context, asio::ip::tcp::v4(), pair.b.Release());
    return Transfer(
        [&] {
            SendAll([&] { asio::write(sender, asio::buffer(Block())); });
            sender.shutdown(asio::ip::tcp::socket::shutdown_send);
        },
        [&] {
            unsigned char buffer[kInBuffer];
            return ReceiveAllAsio(receiver, buffer, sizeof buffer);
        });
}

// ---- Pipe --------------------------------------------------------------

Trial PipeTcom() {
    TPipe sender;
    TPipe receiver;
    Join(sender, receiver);
    return Transfer([&] { SendAll([&] { sender.SendBytes(Block().data(), kBlock); }); },
                    [&] {
                        static unsigned char buffer[kBlock];
                        return ReceiveAll([&] { return receiver.ReadBytes(buffer, kBlock); });
                    });
}

Trial PipeRaw() {
    PipeEnds pipe = MakePipe();
    return Transfer([&] { SendRaw(pipe.write.get()); }, [&] { return DrainRaw(pipe.read.get(), kBlock); });
}

Trial PipeAsio() {
    PipeEnds pipe = MakePipe();
    asio::io_context context;
    asio::writable_pipe sender(context, pipe.write.Release());
    asio::readable_pipe receiver(context, pipe.read.Release());
    return Transfer([&] { SendAll([&] { asio::write(sender, asio::buffer(Block())); }); },
                    [&] {
                        static unsigned char buffer[kBlock];
                        return ReceiveAllAsio(receiver, buffer, sizeof buffer);
                    });
}

// ---- Serial line over a pseudo-terminal --------------------------------

Trial SerialInTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    return Transfer([&] { SendRaw(pty.master.get()); },
                    [&] {
                        static unsigned char buffer[kBlock];
                        return ReceiveAll([&] { return port.ReadBytes(buffer, kBlock); });
                    });
}

// The port's refill by hand: reads of up to 2048 bytes that return at once
// (VMIN 0, VTIME 0), and a wait in the system whenever nothing has come.
Trial SerialInRaw() {
    Pty pty = MakePty();
    Fd line = OpenRawTerminal(pty.name);
    ReturnAtOnce(line.get());
    return Transfer([&] { SendRaw(pty.master.get()); },
                    [&] {
                        unsigned char buffer[kInBuffer];
                        return ReceiveAll([&] {
                            ssize_t n = ReadWaiting(line.get(), buffer, sizeof buffer, true);
                            if (n < 0)
                                Fail("read");
                            return n;
                        });
                    });
}

Trial SerialInAsio() {
    Pty pty = MakePty();
    asio::io_context context;
    asio::serial_port port(context, pty.name);
    return Transfer([&] { SendRaw(pty.master.get()); },
                    [&] {
                        unsigned char buffer[kInBuffer];
                        return ReceiveAllAsio(port, buffer, sizeof buffer);
                    });
}

Trial SerialInSerialport() {
    SerialportOnPty line;
    return Transfer([&] { SendRaw(line.slave()); },
                    [&] {
                        unsigned char buffer[kInBuffer];
                        return ReceiveAll([&] { return sp_blocking_read_next(line.port(), buffer, sizeof buffer, 0); });
                    });
}

Trial SerialOutTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    return Transfer([&] { SendAll([&] { port.SendBytes(Block().data(), kBlock); }); },
                    [&] { return DrainRaw(pty.master.get(), kBlock); });
}

Trial SerialOutRaw() {
    Pty pty = MakePty();
    Fd line = OpenRawTerminal(pty.name);
    return Transfer([&] { SendRaw(line.get()); }, [&] { return DrainRaw(pty.master.get(), kBlock); });
}

Trial SerialOutAsio() {
    Pty pty = MakePty();
    asio::io_context context;
    asio::serial_port port(context, pty.name);
    return Transfer([&] { SendAll([&] { asio::write(port, asio::buffer(Block())); }); },
                    [&] { return DrainRaw(pty.master.get(), kBlock); });
}

Trial SerialOutSerialport() {
    SerialportOnPty line;
    return Transfer([&] { SendAll([&] { sp_blocking_write(line.port(), Block().data(), kBlock, 0); }); },
                    [&] { return DrainRaw(line.slave(), kBlock); });
}

} // namespace

void AddBulkCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"bulk TCP 64 MiB", kMegabytesPerSecond, {TcpTcom, TcpRaw, TcpAsio, {}},
         "reads of 2048 bytes (InBuffer); a send that left bytes waits in the system for room",
         false});
    Add({"bulk pipe 64 MiB", kMegabytesPerSecond, {PipeTcom, PipeRaw, PipeAsio, {}},
         "each write asks the kernel to raise no SIGPIPE (RWF_NOSIGNAL)", false});
    Add({"bulk serial in 64 MiB", kMegabytesPerSecond,
         {SerialInTcom, SerialInRaw, SerialInAsio, SerialInSerialport},
         "pseudo-terminal; reads of 2048 bytes (InBuffer)", false});
    Add({"bulk serial out 64 MiB", kMegabytesPerSecond,
         {SerialOutTcom, SerialOutRaw, SerialOutAsio, SerialOutSerialport}, "pseudo-terminal", false});
    // clang-format on
}

} // namespace bench
