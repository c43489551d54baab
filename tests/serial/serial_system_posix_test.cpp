// TSerial on real pseudo-terminals: the library opens the slave by its path,
// the test is the far end on the master.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/pty.h"
#include "support/pty_speed.h"
#include "support/abort_after.h"
#include "support/port_name.h"
#include "support/read_port.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using support::AbortAfter;
using support::Bytes;
using support::Pattern;
using support::Pty;
using support::ReadFromPort;

class SerialPty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pty.Ok())
            GTEST_SKIP() << "no pseudo-terminal to be had here";
        pty.NamePort(port.PortName);
    }

    void Open() { ASSERT_EQ(port.Initialize(), 1) << pty.Name(); }

    Pty pty;
    TSerial port;
};

// ---- Bytes ----------------------------------------------------------------------------

TEST_F(SerialPty, BytesTravelBothWaysInOrderAndUnchanged) {
    Open();
    // CR, LF, XON, XOFF, the erase and interrupt characters, 0 and 255: a tty
    // not in raw mode would act on some of them.
    Bytes special{'\r', '\n', 0x11, 0x13, 0x7f, 0x03, 0x04, 0x1a, 0x00, 0xff, 'a'};
    port.SendBytes(special.data(), static_cast<unsigned short>(special.size()));
    EXPECT_EQ(pty.Receive(special.size()), special);

    ASSERT_TRUE(pty.Send(special));
    EXPECT_EQ(ReadFromPort(port, special.size()), special);
}

TEST_F(SerialPty, SingleAndBufferedBytesArriveInCallOrder) {
    Open();
    port.BufferByte('A');
    port.SendByte('B');
    port.UnbufferBytes();
    unsigned char text[] = "cde";
    port.BufferBytes(text, 3);
    port.UnbufferBytes();
    EXPECT_EQ(pty.Receive(5), (Bytes{'B', 'A', 'c', 'd', 'e'}));

    ASSERT_TRUE(pty.Send({'x', 'y'}));
    AbortAfter watchdog(port, 10s);
    EXPECT_EQ(port.ReadByte(), 'x');
    EXPECT_EQ(port.ReadByte(), 'y');
    EXPECT_FALSE(watchdog.Fired());
}

TEST_F(SerialPty, LargeTransfersArriveIntact) {
    Open();
    const std::size_t size = 1 << 20;
    Bytes out = Pattern(size, 7);
    Bytes received;
    std::thread far([&] { received = pty.Receive(size, 60s); });
    // Direct writes of the largest count, and the buffer, in turns.
    std::size_t done = 0;
    for (bool direct = true; done < size; direct = !direct) {
        std::size_t n = std::min<std::size_t>(size - done, direct ? 65535 : 1000);
        if (direct) {
            port.SendBytes(out.data() + done, static_cast<unsigned short>(n));
        } else {
            port.BufferBytes(out.data() + done, static_cast<unsigned short>(n));
            port.UnbufferBytes();
        }
        done += n;
    }
    far.join();
    EXPECT_TRUE(received == out) << "received " << received.size() << " of " << size;

    Bytes in = Pattern(size, 9);
    std::thread sender([&] { pty.Send(in); });
    Bytes got = ReadFromPort(port, size, 60s);
    sender.join();
    EXPECT_TRUE(got == in) << "read " << got.size() << " of " << size;
}

TEST_F(SerialPty, BytesReadyAnswersWithoutWaiting) {
    Open();
    EXPECT_EQ(port.BytesReady(), 0);
    ASSERT_TRUE(pty.Send({'q'}));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (port.BytesReady() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(port.ReadByte(), 'q');
}

TEST_F(SerialPty, ClearInboundDiscardsWhatTheDriverHolds) {
    Open();
    ASSERT_TRUE(pty.Send({'o', 'l', 'd'}));
    std::this_thread::sleep_for(50ms);
    port.ClearInbound();
    ASSERT_TRUE(pty.Send({'n'}));
    EXPECT_EQ(ReadFromPort(port, 1), Bytes{'n'});
}

// ---- Abort ------------------------------------------------------------------------------

// A wait that only Abort ends: nothing comes to read, or the far end of the
// line has gone, so that a read never delivers again and a write-out never
// completes. Abort from another thread ends it, the bytes a write-out did not
// write stay for the next, and, with the far end still there, the port works
// on once Abort is cleared.
struct SerialWait {
    const char *name;
    bool farEndGone;
    unsigned short buffered; // bytes in OutBuffer before the call
    unsigned (*call)(TSerial &port);
};

class SerialAbort : public SerialPty, public ::testing::WithParamInterface<SerialWait> {};

TEST_P(SerialAbort, EndsTheWait) {
    const SerialWait &c = GetParam();
    Open();
    if (c.farEndGone)
        pty.CloseMaster();
    Bytes held = Pattern(c.buffered);
    port.BufferBytes(held.data(), c.buffered);
    unsigned result = 1;
    const support::AbortedWait wait = support::AbortWhileWaiting(port, [&] { result = c.call(port); });
    EXPECT_TRUE(wait.waited) << "the call returned before Abort was set";
    ASSERT_TRUE(wait.ended) << "the call still waits after Abort was set";
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(+port.OutCount, c.buffered) << "the bytes not written stay for the next write-out";
    if (c.farEndGone)
        return;
    tcom::ClearAbort(port);
    ASSERT_TRUE(pty.Send({'k'}));
    EXPECT_EQ(ReadFromPort(port, 1), Bytes{'k'});
}

INSTANTIATE_TEST_SUITE_P(Waits, SerialAbort,
                         ::testing::Values(SerialWait{"ReadByte", false, 0,
                                                      [](TSerial &port) -> unsigned { return port.ReadByte(); }},
                                           SerialWait{"ReadBytes", false, 0,
                                                      [](TSerial &port) -> unsigned {
                                                          unsigned char buffer[16];
                                                          return port.ReadBytes(buffer, sizeof buffer);
                                                      }},
                                           SerialWait{"ReadByteTheFarEndGone", true, 0,
                                                      [](TSerial &port) -> unsigned { return port.ReadByte(); }},
                                           SerialWait{"UnbufferBytesTheFarEndGone", true, 100,
                                                      [](TSerial &port) -> unsigned {
                                                          port.UnbufferBytes();
                                                          return 0;
                                                      }}),
                         [](const ::testing::TestParamInfo<SerialWait> &each) { return std::string(each.param.name); });

// ---- The far end gone -----------------------------------------------------------------

// The far end of the line goes before the port sends, or once it has read
// a megabyte of what the port sends. The sends give up rather than wait for
// good (on a line without a carrier, SendBytes gives up after a write that
// left bytes over; once the far end has gone, every write does), and the
// questions answer at once.
struct FarEnd {
    const char *name;
    std::size_t readsFirst; // bytes the far end reads before it goes
};

class SerialFarEndGone : public SerialPty, public ::testing::WithParamInterface<FarEnd> {};

TEST_P(SerialFarEndGone, SendsGiveUpAndQuestionsAnswerAtOnce) {
    const FarEnd &c = GetParam();
    Open();
    std::thread far;
    if (c.readsFirst == 0)
        pty.CloseMaster();
    else
        far = std::thread([&] {
            pty.Receive(c.readsFirst, 30s);
            pty.CloseMaster();
        });
    AbortAfter guard(port, 30s);
    const Bytes block = Pattern(65535);
    const auto start = std::chrono::steady_clock::now();
    port.SendByte(1);
    for (int i = 0; i < 1000 && !tcom::AbortRaised(port); ++i)
        port.SendBytes(const_cast<unsigned char *>(block.data()), static_cast<unsigned short>(block.size()));
    if (far.joinable())
        far.join();
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Carrier(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(guard.Fired());
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialFarEndGone,
                         ::testing::Values(FarEnd{"BeforeThePortSends", 0}, FarEnd{"MidTransfer", 1024 * 1024}),
                         [](const ::testing::TestParamInfo<FarEnd> &each) { return std::string(each.param.name); });

// ---- Line settings --------------------------------------------------------------------

TEST_F(SerialPty, InitializeLeavesTheLineRawWithReadsReturningAtOnce) {
    Open();
    termios line = pty.Settings();
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CRTSCTS, 0u) << "output flow control on CTS";
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(19200u));
}

TEST_F(SerialPty, EveryBaudRateReachesTheDevice) {
    const unsigned rates[] = {50,    300,    9600,    38400, 115200, 921600, 4000000, // standard
                              31250, 250000, 1234567, 7};                             // not
    for (unsigned rate : rates) {
        port.BaudRate = rate;
        Open();
        EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(rate)) << "Initialize, " << rate;
    }
    Open();
    for (unsigned rate : rates) {
        port.SetParameters(rate, 8, 'N', 1);
        EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(rate)) << "SetParameters, " << rate;
    }
    port.SetParameters(57600, 8, 'N', 1);
    termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), speed_t{B57600}) << "standard rates keep their Bnnn code";
}

// Settings the line cannot take fail as a whole and change nothing, and the
// line still works and takes good settings after them.
TEST_F(SerialPty, SettingsTheLineCannotTakeLeaveItAsItWas) {
    port.BaudRate = 38400;
    Open();
    termios before = pty.Settings();
    struct Case {
        unsigned long baud;
        unsigned short dataBits;
        unsigned char parity;
    };
    const Case cases[] = {
        // A pseudo-terminal carries 8 bits without parity, whatever it is asked.
        {115200, 7, 'N'},
        {115200, 5, 'N'},
        {115200, 8, 'E'},
        {115200, 8, 'O'},
        {115200, 8, 'M'},
        {115200, 263, 'N'},
        // Baud 0 would hang the line up; 0, 4 and 9 data bits no line has.
        {0, 8, 'N'},
        {9600, 0, 'N'},
        {9600, 4, 'N'},
        {9600, 9, 'N'},
        {9600, 65535, 'N'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << c.dataBits << c.parity);
        port.SetParameters(c.baud, c.dataBits, c.parity, 1);
        EXPECT_EQ(pty.Settings().c_cflag, before.c_cflag);
        EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(38400u));
    }
    port.SendByte('!');
    EXPECT_EQ(pty.Receive(1), Bytes{'!'});
    port.SetParameters(115200, 8, 'N', 1);
    EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(115200u));
}

// Absurd settings, in the port's fields before Initialize and again through
// SetParameters: the device still opens, and every byte a terminal could act
// on passes both ways unchanged.
TEST(SerialLines, AbsurdSettingsStillLeaveALineThatPassesEveryByte) {
    struct Settings {
        unsigned long baud;
        unsigned short dataBits;
        unsigned char parity;
        unsigned short stopBits;
    };
    const Settings table[] = {{0, 8, 'N', 1},        {1, 8, 'N', 1},    {0xffffffffu, 8, 'N', 1}, {4000000, 8, 'N', 1},
                              {9600, 0, 'N', 1},     {9600, 4, 'N', 1}, {9600, 9, 'N', 1},        {9600, 263, 'N', 1},
                              {9600, 65535, 'N', 1}, {9600, 8, 'S', 1}, {9600, 8, 'e', 1},        {9600, 8, 0, 1},
                              {9600, 8, 0xff, 1},    {9600, 8, 'N', 0}, {9600, 8, 'N', 2},        {9600, 8, 'N', 65535},
                              {0, 0, 0, 0}};
    const Bytes special{0x00, '\r', '\n', 0x03, 0x11, 0x13, 0x7f, 0xff};
    for (const Settings &s : table) {
        SCOPED_TRACE(testing::Message() << "baud " << s.baud << ", data bits " << s.dataBits << ", parity "
                                        << int{s.parity} << ", stop bits " << s.stopBits);
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        TSerial port;
        port.BaudRate = static_cast<std::uint32_t>(s.baud);
        port.DataBits = s.dataBits;
        port.Parity = s.parity;
        port.StopBits = s.stopBits;
        pty.NamePort(port.PortName);
        ASSERT_EQ(port.Initialize(), 1);
        port.SetParameters(s.baud, s.dataBits, s.parity, s.stopBits);
        port.SendBytes(const_cast<unsigned char *>(special.data()), static_cast<unsigned short>(special.size()));
        EXPECT_EQ(pty.Receive(special.size()), special) << "port to far end";
        ASSERT_TRUE(pty.Send(special));
        EXPECT_EQ(ReadFromPort(port, special.size()), special) << "far end to port";
    }
}

TEST_F(SerialPty, AbsurdRateIsTheDriversToTake) {
    // A pseudo-terminal clocks nothing and takes any rate; a UART's driver
    // falls back to another, which the library reports as a failure.
    Open();
    port.SetParameters(4000000000ul, 8, 'N', 1);
    support::Speeds speeds = support::LineSpeeds(pty.Slave());
    EXPECT_TRUE(speeds == support::Both(4000000000u) || speeds == support::Both(19200u)) << speeds;
    port.SendByte('!');
    EXPECT_EQ(pty.Receive(1), Bytes{'!'});
}

TEST_F(SerialPty, CarrierIsOffOnALineWithoutModemLines) {
    Open();
    EXPECT_EQ(port.Carrier(), 0);
    // With no carrier, direct writes still go out whole when the device takes
    // them whole; DTR and RTS switch without failing the port.
    port.SetDTR(0);
    port.SetRTS(0);
    port.SetDTR(1);
    port.SetRTS(1);
    Bytes data = Pattern(300);
    port.SendBytes(data.data(), 300);
    EXPECT_EQ(pty.Receive(300), data);
}

TEST_F(SerialPty, ClosingPutsTheDeviceBackAsItWasFound) {
    // Found receiving and sending at rates of their own, neither with a Bnnn
    // code (one with a code would come back as the code, the same rate).
    const support::Speeds split{31250, 250000};
    ASSERT_TRUE(support::SetLineSpeeds(pty.Slave(), split));
    termios found = pty.Settings();
    {
        TSerial other;
        pty.NamePort(other.PortName);
        other.BaudRate = 115200;
        ASSERT_EQ(other.Initialize(), 1);
        ASSERT_NE(pty.Settings().c_lflag, found.c_lflag);
    }
    termios left = pty.Settings();
    EXPECT_EQ(left.c_iflag, found.c_iflag);
    EXPECT_EQ(left.c_oflag, found.c_oflag);
    EXPECT_EQ(left.c_cflag, found.c_cflag);
    EXPECT_EQ(left.c_lflag, found.c_lflag);
    EXPECT_EQ(std::memcmp(left.c_cc, found.c_cc, sizeof left.c_cc), 0);
    EXPECT_EQ(support::LineSpeeds(pty.Slave()), split);
}

// A worker process, or a child ending through exit with a global port: it
// closes its copy of the descriptor and leaves the line to the opener.
TEST_F(SerialPty, AForkedChildThatDestroysItsCopyLeavesTheLineAsTheParentHasIt) {
    auto parents = std::make_unique<TSerial>();
    pty.NamePort(parents->PortName);
    ASSERT_EQ(parents->Initialize(), 1);
    termios raw = pty.Settings();
    support::Speeds speeds = support::LineSpeeds(pty.Slave());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        parents.reset();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    termios left = pty.Settings();
    EXPECT_EQ(left.c_lflag, raw.c_lflag);
    EXPECT_EQ(left.c_iflag, raw.c_iflag);
    EXPECT_EQ(left.c_cflag, raw.c_cflag);
    EXPECT_EQ(support::LineSpeeds(pty.Slave()), speeds);
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(port.Initialize(), 0) << "still held";

    // Raw still: a CR arrives as it was sent, at once, with no line end after.
    ASSERT_TRUE(pty.Send({'a', '\r'}));
    EXPECT_EQ(ReadFromPort(*parents, 2), (Bytes{'a', '\r'}));

    parents.reset();
    EXPECT_NE(pty.Settings().c_lflag & ICANON, 0u) << "the opener puts the line back at its close";
}

// ---- Opening --------------------------------------------------------------------------

TEST_F(SerialPty, DeviceIsHeldExclusivelyUntilThePortIsDestroyed) {
    auto holder = std::make_unique<TSerial>();
    pty.NamePort(holder->PortName);
    ASSERT_EQ(holder->Initialize(), 1);

    errno = 0;
    EXPECT_EQ(port.Initialize(), 0);
    EXPECT_EQ(errno, EBUSY) << "errno tells why";
    EXPECT_EQ(static_cast<void *>(port.Handle), reinterpret_cast<void *>(-1));
    EXPECT_EQ(port.ReadByte(), 0);
    // The port that holds the device is not disturbed by the failed open.
    holder->SendByte('h');
    EXPECT_EQ(pty.Receive(1), Bytes{'h'});

    holder.reset();
    EXPECT_EQ(port.Initialize(), 1) << "free again once the holder is gone";
}

// More lines at once than a fixed table of 256 would hold: each opens raw and
// each is put back when its port is destroyed.
TEST(SerialLines, ThreeHundredAtOnce) {
    constexpr int kLines = 300;
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::unique_ptr<TSerial>> ports;
    for (int i = 0; i < kLines; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        if (!ptys.back()->Ok())
            GTEST_SKIP() << "no " << i + 1 << "th pseudo-terminal to be had here";
        ports.push_back(std::make_unique<TSerial>());
        ptys.back()->NamePort(ports.back()->PortName);
        ASSERT_EQ(ports.back()->Initialize(), 1) << "line " << i + 1;
    }
    for (int i : {0, 255, 256, kLines - 1}) {
        EXPECT_EQ(ptys[i]->Settings().c_lflag & ICANON, 0u) << "line " << i + 1;
        ports[i]->SendByte('0' + i % 10);
        EXPECT_EQ(ptys[i]->Receive(1), Bytes{static_cast<unsigned char>('0' + i % 10)}) << "line " << i + 1;
    }
    ports.clear();
    for (int i = 0; i < kLines; ++i)
        ASSERT_NE(ptys[i]->Settings().c_lflag & ICANON, 0u) << "line " << i + 1;
}

TEST_F(SerialPty, InitializeAgainReopensTheSameDevice) {
    Open();
    ASSERT_EQ(port.Initialize(), 1) << "the held device is let go before it is opened again";
    port.SendByte('r');
    EXPECT_EQ(pty.Receive(1), Bytes{'r'});
}

TEST_F(SerialPty, NameOfSixteenBytesWithoutTerminator) {
    // A 16-character path to the pty, followed in memory by nonzero bytes.
    char link[] = "/tmp/tcom-XXXXXX";
    static_assert(sizeof link == 17);
    int made = mkstemp(link);
    ASSERT_GE(made, 0);
    close(made);
    unlink(link);
    ASSERT_EQ(symlink(pty.Name(), link), 0);
    std::memcpy(port.PortName, link, 16);
    port.BaudRate = 0x0101c201; // its first byte right after the name is 1
    EXPECT_EQ(port.Initialize(), 1);
    unlink(link);
    port.SendByte('t');
    EXPECT_EQ(pty.Receive(1), Bytes{'t'});
}

TEST_F(SerialPty, NamesOfNoSerialLine) {
    char fifo[] = "/tmp/tcom-XXXXXX";
    ASSERT_NE(mkdtemp(fifo), nullptr);
    rmdir(fifo);
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    // Neither a FIFO nor /dev/null is a terminal: a FIFO's reads would block
    // BytesReady for good. errno tells why each failed.
    struct Name {
        const char *name;
        int error;
    };
    for (Name n : {Name{"/dev/tcom-none", ENOENT}, Name{"", ENOENT}, Name{"COM4000", ENOENT}, Name{"COM0", ENOENT},
                   Name{"/tmp", ENOTTY}, Name{"/dev/null/x", ENOTDIR}, Name{"/dev/null", ENOTTY}, Name{fifo, ENOTTY}}) {
        const char *name = n.name;
        TSerial other;
        support::NamePort(other, name);
        errno = 0;
        EXPECT_EQ(other.Initialize(), 0) << name;
        EXPECT_EQ(errno, n.error) << name;
        EXPECT_EQ(other.BytesReady(), 0);
        EXPECT_EQ(other.Carrier(), 0);
        unsigned char buffer[4];
        EXPECT_EQ(other.ReadBytes(buffer, 4), 0);
        other.SendBytes(buffer, 4);
        other.SetParameters(9600, 8, 'N', 1);
        other.SetDTR(1);
        other.SetRTS(0);
    }
    unlink(fifo);
}

TEST_F(SerialPty, CountsAtTheirLimits) {
    Open();
    port.SendBytes(nullptr, 0);
    port.BufferBytes(nullptr, 0);
    EXPECT_EQ(+port.OutCount, 0);

    ASSERT_TRUE(pty.Send({'x'}));
    AbortAfter arrived(port, 10s);
    while (port.BytesReady() == 0 && !tcom::AbortRaised(port))
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
    EXPECT_EQ(port.BytesReady(), 1) << "a read of 0 keeps what arrived";
    EXPECT_EQ(port.ReadByte(), 'x');

    // 65535 buffered leave in 511 full buffers, with 127 held.
    Bytes big = Pattern(65535, 3);
    Bytes received;
    std::thread far([&] { received = pty.Receive(2 * 65535, 30s); });
    port.SendBytes(big.data(), 65535);
    port.BufferBytes(big.data(), 65535);
    EXPECT_EQ(+port.OutCount, 127);
    port.UnbufferBytes();
    far.join();
    Bytes twice = big;
    twice.insert(twice.end(), big.begin(), big.end());
    EXPECT_TRUE(received == twice) << received.size();

    ASSERT_TRUE(pty.Send(Pattern(3000)));
    std::this_thread::sleep_for(50ms);
    unsigned char buffer[65535];
    AbortAfter watchdog(port, 10s);
    unsigned short got = port.ReadBytes(buffer, 65535);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, 2048) << "one delivery is at most one InBuffer";
}

} // namespace
