// Byte at a time: ReadByte handing out InBuffer, against 2048-byte reads
// with a loop over the buffer; BufferByte, against a loop filling 128 bytes
// and writing them out.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "cases.h"
#include "floor.h"
#include "harness.h"
#include "links.h"
#include "ports.h"

namespace bench {

namespace {

// A multiple of kOutBuffer: 16777216 / 128 is 131072 full write-outs with no remainder. A
// remainder would stay in the buffer of BufferByteRaw, and its Drain would wait for bytes that
// never come.
constexpr std::size_t kStream = 16u << 20;
constexpr std::size_t kInBuffer = 2048;
constexpr std::size_t kOutBuffer = 128;
constexpr int kRounds = 2000;

// What the application does with each byte. The barrier keeps the compiler
// from folding the loop into a few wide additions, which no real consumer of
// a byte stream could do either.
inline void Consume(unsigned &sum, unsigned char byte) {
    sum += byte;
    asm volatile("" : "+r"(sum));
}

// Seconds for the whole run to nanoseconds a byte: 0.1 s over 16777216 bytes is about 5.96.
Trial PerByte(double seconds, std::size_t bytes) { return {seconds * 1e9 / static_cast<double>(bytes), {}}; }

// Keeps a link full from another thread for as long as the case reads.
class Flood {
public:
    // The descriptor is only borrowed, so it must stay open until the destructor has joined. The
    // cases therefore declare their Flood after the link, which has it destroyed first.
    explicit Flood(int fd)
        : thread_([fd] {
              std::vector<unsigned char> block(16u << 10, 0x5a);
              for (std::size_t sent = 0; sent < kStream; sent += block.size())
                  WriteAll(fd, block.data(), block.size());
          }) {}
    // The thread ends only once all of kStream is written, so the case must read the stream to its
    // end, or a full link would block the writer and this join with it.
    ~Flood() { thread_.join(); }

private:
    std::thread thread_;
};

// Takes everything a link carries, from another thread, until `total` bytes.
class Drain {
public:
    // Also borrows its descriptor. `total` has to match what the case sends, since the thread
    // otherwise stops only when a read returns nothing or fails.
    Drain(int fd, std::size_t total)
        : thread_([fd, total] {
              std::vector<unsigned char> buffer(64u << 10);
              for (std::size_t got = 0; got < total;) {
                  ssize_t n = ::read(fd, buffer.data(), buffer.size());
                  if (n <= 0)
                      return;
                  got += static_cast<std::size_t>(n);
              }
          }) {}
    ~Drain() { thread_.join(); }

private:
    std::thread thread_;
};

// ---- ReadByte over a stream: every refill included ------------------------

Trial StreamTcom(TCom &port) {
    unsigned sum = 0;
    double start = Now();
    for (std::size_t i = 0; i < kStream; ++i)
        Consume(sum, port.ReadByte());
    return PerByte(Now() - start, kStream);
}

// The descriptor has to return at once when nothing has come, as both callers arrange: read then
// gives -1 on the non-blocking socket or 0 on the terminal, and the loop asks again without
// sleeping.
Trial StreamRaw(int fd) {
    unsigned char buffer[kInBuffer];
    unsigned sum = 0;
    double start = Now();
    for (std::size_t got = 0; got < kStream;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i)
            Consume(sum, buffer[i]);
        got += static_cast<std::size_t>(n);
    }
    return PerByte(Now() - start, kStream);
}

Trial TcpStreamTcom() {
    TcpPair pair = MakeTcpPair();
    TTcpip port;
    // Only the receiving end moves into the port; pair.a stays behind for the Flood to write to.
    Adopt(port, std::move(pair.b));
    Flood flood(pair.a.get());
    return StreamTcom(port);
}

Trial TcpStreamRaw() {
    TcpPair pair = MakeTcpPair();
    SetNonBlocking(pair.b.get());
    Flood flood(pair.a.get());
    return StreamRaw(pair.b.get());
}

Trial SerialStreamTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    Flood flood(pty.master.get());
    return StreamTcom(port);
}

Trial SerialStreamRaw() {
    Pty pty = MakePty();
    Fd line = OpenRawTerminal(pty.name);
    ReturnAtOnce(line.get());
    Flood flood(pty.master.get());
    return StreamRaw(line.get());
}

// ---- ReadByte from a full InBuffer: only the handing out is timed ---------

// Puts 2048 bytes on the link and waits until the receiving side holds them
// all, so that the next read takes them in one piece.
void Offer(int writer, int reader) {
    // The wait is a busy loop on FIONREAD, the count of bytes ready to read at `reader`. It relies
    // on the previous round having emptied the link, since leftovers would count towards the 2048.
    static const std::vector<unsigned char> block(kInBuffer, 0xa5);
    WriteAll(writer, block.data(), block.size());
    int waiting = 0;
    while (::ioctl(reader, FIONREAD, &waiting) == 0 && waiting < static_cast<int>(kInBuffer)) {
    }
}

// The clock runs only around the ReadByte loop, so Offer and the refill made through BytesReady
// stay out of the result. The rounds are summed, up to 2000 * 2048 = 4096000 bytes.
Trial BufferedTcom(TCom &port, int writer, int reader) {
    unsigned sum = 0;
    double seconds = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        Offer(writer, reader);
        if (port.BytesReady() != 1)
            Fail("BytesReady");
        // Copied before the loop, so the bound stays fixed whatever ReadByte does to InCount.
        unsigned short held = port.InCount;
        double start = Now();
        for (unsigned short i = 0; i < held; ++i)
            Consume(sum, port.ReadByte());
        seconds += Now() - start;
        // Counts what was really held, so a refill of fewer than 2048 bytes still gives a true
        // cost per byte.
        bytes += held;
    }
    return PerByte(seconds, bytes);
}

// The counterpart of BufferedTcom: the read is outside the clock, and only the loop over the
// buffer is timed.
Trial BufferedRaw(int writer, int reader) {
    unsigned char buffer[kInBuffer];
    unsigned sum = 0;
    double seconds = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        Offer(writer, reader);
        ssize_t held = ::read(reader, buffer, sizeof buffer);
        if (held <= 0)
            Fail("read");
        double start = Now();
        for (ssize_t i = 0; i < held; ++i)
            Consume(sum, buffer[i]);
        seconds += Now() - start;
        bytes += static_cast<std::size_t>(held);
    }
    return PerByte(seconds, bytes);
}

Trial CallFloor() {
    ByteSource &source = ConstantSource();
    unsigned sum = 0;
    // 4096000 calls, as many as the buffered cases make when each refill is full.
    constexpr std::size_t kCalls = std::size_t{kRounds} * kInBuffer;
    double start = Now();
    for (std::size_t i = 0; i < kCalls; ++i)
        Consume(sum, source.Next());
    return PerByte(Now() - start, kCalls);
}

Trial TcpBufferedTcom() {
    TcpPair pair = MakeTcpPair();
    // Taken before pair.b is moved from, because Offer still needs the descriptor to ask how much
    // has arrived.
    int reader = pair.b.get();
    TTcpip port;
    Adopt(port, std::move(pair.b));
    return BufferedTcom(port, pair.a.get(), reader);
}

Trial TcpBufferedRaw() {
    TcpPair pair = MakeTcpPair();
    return BufferedRaw(pair.a.get(), pair.b.get());
}

Trial SerialBufferedTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    // The port opened the same terminal by name, so pty.slave shares its input queue, and FIONREAD
    // there shows what is waiting for the port.
    return BufferedTcom(port, pty.master.get(), pty.slave.get());
}

Trial SerialBufferedRaw() {
    Pty pty = MakePty();
    return BufferedRaw(pty.master.get(), pty.slave.get());
}

// ---- BufferByte ------------------------------------------------------------

Trial BufferByteTcom(TCom &port, int drained) {
    // Declared before the clock starts, and joined after the return value is computed, so the time
    // spent waiting for the last bytes to be drained is not counted.
    Drain drain(drained, kStream);
    double start = Now();
    for (std::size_t i = 0; i < kStream; ++i)
        port.BufferByte(static_cast<unsigned char>(i));
    return PerByte(Now() - start, kStream);
}

// Fills 128 bytes a byte at a time and writes them out, repeating a write
// that took only part, as the port's write-out does.
Trial BufferByteRaw(int fd, int drained) {
    Drain drain(drained, kStream);
    unsigned char buffer[kOutBuffer];
    std::size_t held = 0;
    double start = Now();
    for (std::size_t i = 0; i < kStream; ++i) {
        buffer[held++] = static_cast<unsigned char>(i);
        // Makes the compiler assume the buffer is read here, so each byte is really stored on its
        // own instead of the fill being merged into wide stores.
        asm volatile("" ::: "memory");
        if (held < kOutBuffer)
            continue;
        for (std::size_t sent = 0; sent < held;) {
            // Continues where the last write stopped: if 100 of 128 bytes were taken, the next
            // call offers the 28 from offset 100. EAGAIN and EINTR leave `sent` alone and the
            // write is tried again at once.
            ssize_t n = ::write(fd, buffer + sent, held - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                Fail("write");
        }
        held = 0;
    }
    return PerByte(Now() - start, kStream);
}

Trial TcpBufferByteTcom() {
    TcpPair pair = MakeTcpPair();
    TTcpip port;
    // The reverse of the reading cases: the port takes pair.a and sends, while the Drain empties
    // pair.b.
    Adopt(port, std::move(pair.a));
    return BufferByteTcom(port, pair.b.get());
}

Trial TcpBufferByteRaw() {
    TcpPair pair = MakeTcpPair();
    // A full send buffer now gives EAGAIN, which BufferByteRaw answers by trying again, instead of
    // blocking in write.
    SetNonBlocking(pair.a.get());
    return BufferByteRaw(pair.a.get(), pair.b.get());
}

Trial SerialBufferByteTcom() {
    Pty pty = MakePty();
    TSerial port;
    Open(port, pty.name);
    // What is written to the terminal comes out at the master, so that is the side to drain.
    return BufferByteTcom(port, pty.master.get());
}

Trial SerialBufferByteRaw() {
    Pty pty = MakePty();
    return BufferByteRaw(pty.slave.get(), pty.master.get());
}

Trial PipeBufferByteTcom() {
    TPipe port;
    TPipe other;
    Join(port, other);
    // `other` only lends its reading end to the Drain. It must live until BufferByteTcom returns,
    // which is after the Drain has joined.
    return BufferByteTcom(port, FdOf(other.ReadHandle));
}

Trial PipeBufferByteRaw() {
    PipeEnds pipe = MakePipe();
    return BufferByteRaw(pipe.write.get(), pipe.read.get());
}

} // namespace

// An empty cell is skipped when measuring and printed blank. The floor has only a raw figure, so
// its ratio columns stay blank too.
void AddByteCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"indirect call per byte (floor)", kNanosecondsPerByte, {Run{}, CallFloor, Run{}, Run{}},
         "a virtual call into a shared library returning a constant: the least any call per byte costs here", false});
    Add({"ReadByte from InBuffer, TCP", kNanosecondsPerByte, {TcpBufferedTcom, TcpBufferedRaw, {}, {}},
         "at the floor above: a call per byte against an inlined loop", false});
    Add({"ReadByte from InBuffer, serial", kNanosecondsPerByte,
         {SerialBufferedTcom, SerialBufferedRaw, {}, {}}, "at the floor above: a call per byte against an inlined loop",
         false});
    Add({"ReadByte stream 16 MiB, TCP", kNanosecondsPerByte, {TcpStreamTcom, TcpStreamRaw, {}, {}},
         "a call per byte; refills of 2048 bytes (InBuffer)", false});
    Add({"ReadByte stream 16 MiB, serial", kNanosecondsPerByte, {SerialStreamTcom, SerialStreamRaw, {}, {}},
         "pseudo-terminal; a call per byte; refills of 2048 bytes (InBuffer)",
         false});
    Add({"BufferByte 16 MiB, TCP", kNanosecondsPerByte, {TcpBufferByteTcom, TcpBufferByteRaw, {}, {}},
         "a call per byte; write-outs of 128 bytes (OutBuffer)", false});
    Add({"BufferByte 16 MiB, serial", kNanosecondsPerByte, {SerialBufferByteTcom, SerialBufferByteRaw, {}, {}},
         "pseudo-terminal; a call per byte; write-outs of 128 bytes, each with an fstat to tell a device from a pipe",
         false});
    Add({"BufferByte 16 MiB, pipe", kNanosecondsPerByte, {PipeBufferByteTcom, PipeBufferByteRaw, {}, {}},
         "a call per byte; write-outs of 128 bytes, each asking the kernel to raise no SIGPIPE",
         false});
    // clang-format on
}

} // namespace bench
