// The POSIX serial calls themselves: how a DCB and COMMTIMEOUTS become
// termios (every setting, both ways, with no device), and CreateFileA and the
// Comm* calls on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

#include "platform/posix/dcb.h"
#include "platform/posix/device_names.h"
#include "platform/posix/handles.h"
#include "support/pty.h"
#include "support/pty_speed.h"

namespace {

using namespace platform;
using support::Bytes;
using support::Pty;

// ---- Device names -------------------------------------------------------------------

TEST(DevicePath, ComNamesLeadToTheSerialDevicesAndAnythingElseIsAPath) {
    // The port number drops by one, so "com10" becomes ttyS9 whatever its case. COM0 has no
    // predecessor and stays a path, as does a name with anything but digits after COM. The
    // thirteen-digit number does not fit in 32 bits, so the arithmetic must not wrap at that
    // width.
    const std::pair<const char *, const char *> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com10", "/dev/ttyS9"},
        {"CoM256", "/dev/ttyS255"},
        {"COM9999999999999", "/dev/ttyS9999999999998"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM1x", "COM1x"},
        {"COM-1", "COM-1"},
        {"XCOM1", "XCOM1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM0", "ttyACM0"},
    };
    for (auto [name, expected] : cases) {
        char path[kPathBytes];
        ASSERT_TRUE(DevicePath(name, path)) << name;
        EXPECT_STREQ(path, expected) << name;
    }
    // An empty name is refused outright. A name that merely leads to no device still translates,
    // and the failure is left to the open.
    char path[kPathBytes];
    EXPECT_FALSE(DevicePath("", path));
}

TEST(DevicePath, ReadsNoMoreThanSixteenBytes) {
    // Exactly 16 bytes, the rest of the allocation out of bounds for ASan.
    auto name = std::make_unique<char[]>(16);
    // These sixteen characters fill the buffer with no terminator, so DevicePath must stop by
    // count and terminate its own output for the string comparison to hold.
    std::memcpy(name.get(), "/dev/abcdefghijk", 16);
    char path[kPathBytes];
    ASSERT_TRUE(DevicePath(name.get(), path));
    EXPECT_STREQ(path, "/dev/abcdefghijk");

    // Three letters and thirteen digits fill the same sixteen bytes. The result is longer than the
    // name, 22 characters and a terminator, so kPathBytes cannot be sized from the input limit
    // alone.
    std::memcpy(name.get(), "COM1234567890123", 16);
    ASSERT_TRUE(DevicePath(name.get(), path));
    EXPECT_STREQ(path, "/dev/ttyS1234567890122");
}

// ---- DCB and termios ------------------------------------------------------------------

DCB Framing(BYTE size, BYTE parity, BYTE stop) {
    // Fields not named here stay zero, so each caller starts from a plain 9600 baud setting with
    // no flow control and changes just what its case is about.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = size;
    dcb.Parity = parity;
    dcb.StopBits = stop;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    return dcb;
}

// A termios with every bit the translation touches set the wrong way.
termios Dirty() {
    // XON and XOFF in c_cc stay zero, so the characters read back later can come from nowhere but
    // the DCB. CREAD and CLOCAL are set for the opposite reason: the translation has to leave them
    // alone.
    termios line{};
    line.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CREAD | CLOCAL;
    line.c_iflag = INPCK | IXON | IXOFF;
    return line;
}

TEST(DcbTermios, EveryFramingTheLineCarriesComesBackAsSet) {
    const BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    const BYTE stops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    int carried = 0;
    for (BYTE size = 5; size <= 8; ++size) {
        for (BYTE parity : parities) {
            for (BYTE stop : stops) {
                // The four low bits of the counter switch one setting each, which covers every
                // combination. With flags at 5, CTS flow and fOutX are on while fParity and fInX
                // are off.
                for (unsigned flags = 0; flags < 16; ++flags) {
                    DCB set = Framing(size, parity, stop);
                    set.fOutxCtsFlow = flags & 1;
                    set.fParity = (flags >> 1) & 1;
                    set.fOutX = (flags >> 2) & 1;
                    set.fInX = (flags >> 3) & 1;
                    set.XonChar = 0x11;
                    set.XoffChar = 0x13;
                    // termios has one stop bit flag, CSTOPB, which means one and a half with 5-bit
                    // characters and two with longer ones. So 5 bits with TWOSTOPBITS gives false
                    // == true and does not fit, while 8 bits with TWOSTOPBITS gives false == false
                    // and does.
                    bool fits = stop == ONESTOPBIT || (stop == ONE5STOPBITS) == (size == 5);
                    ASSERT_EQ(Representable(set), fits) << int(size) << int(parity) << int(stop);
                    if (!fits)
                        continue;
                    ++carried;
                    // Starting from the dirty line tests clearing as well as setting. A
                    // translation that merely added bits would leave PARENB on for NOPARITY and
                    // fail here.
                    termios line = SettingsFor(Dirty(), set);
                    DCB got{};
                    ReadSettings(line, got);
                    EXPECT_EQ(got.ByteSize, size);
                    EXPECT_EQ(got.Parity, parity);
                    EXPECT_EQ(got.StopBits, stop);
                    EXPECT_EQ(got.fOutxCtsFlow, set.fOutxCtsFlow);
                    EXPECT_EQ(got.fParity, set.fParity);
                    EXPECT_EQ(got.fOutX, set.fOutX);
                    EXPECT_EQ(got.fInX, set.fInX);
                    EXPECT_EQ(got.XonChar, 0x11);
                    EXPECT_EQ(got.XoffChar, 0x13);
                    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL})
                        << "bits outside the framing are kept";
                }
            }
        }
    }
    // Of the three stop settings two fit each size, hence 640 round trips. The count keeps the
    // test from passing because the skip above swallowed the cases.
    EXPECT_EQ(carried, 4 * 5 * 2 * 16);
}

TEST(DcbTermios, FlowControlOnCtsIsAControlFlag) {
    DCB set = Framing(8, NOPARITY, ONESTOPBIT);
    set.fOutxCtsFlow = 1;
    // From an empty termios, the input flags must remain wholly zero: CTS flow control must not
    // bring in software flow control or parity checking.
    termios line = SettingsFor(termios{}, set);
    EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(line.c_iflag, 0u);
}

TEST(DcbTermios, WhatNoLineCarriesIsRefused) {
    // Each case changes one field of a framing that is accepted by itself, so a refusal can be put
    // down to that field. The unchanged case comes first to prove the starting point.
    auto with = [](auto change) {
        DCB dcb = Framing(8, NOPARITY, ONESTOPBIT);
        change(dcb);
        return Representable(dcb);
    };
    EXPECT_TRUE(with([](DCB &) {}));
    EXPECT_FALSE(with([](DCB &d) { d.BaudRate = 0; }));
    EXPECT_FALSE(with([](DCB &d) { d.ByteSize = 0; }));
    EXPECT_FALSE(with([](DCB &d) { d.ByteSize = 4; }));
    EXPECT_FALSE(with([](DCB &d) { d.ByteSize = 9; }));
    EXPECT_FALSE(with([](DCB &d) { d.Parity = 5; }));
    EXPECT_FALSE(with([](DCB &d) { d.StopBits = 3; }));
    EXPECT_FALSE(with([](DCB &d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }));
    EXPECT_FALSE(with([](DCB &d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }));
    EXPECT_FALSE(with([](DCB &d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }));
    EXPECT_TRUE(with([](DCB &d) { d.BaudRate = 4000000000u; })) << "the driver judges the rate";
}

TEST(ReadTiming, TimeoutsAsVminVtimeAndAWaitForAFirstByte) {
    struct Case {
        COMMTIMEOUTS timeouts;
        cc_t vmin, vtime;
        DWORD wait; // ms
    };
    // VTIME counts tenths of a second in a single byte, so it can express neither 1 ms nor 999999
    // ms. Total time-outs therefore leave both values at zero and go through FirstByteWait. An
    // interval of 50 ms becomes VTIME 1, since zero would switch the gap timer off.
    const Case cases[] = {
        {{MAXDWORD, 0, 0, 0, 0}, 0, 0, 0},            // return at once
        {{MAXDWORD, 0, 0, 500, 700}, 0, 0, 0},        // write time-outs play no part
        {{MAXDWORD, MAXDWORD, 250, 0, 0}, 0, 0, 250}, // what has come, else up to 250 ms
        {{MAXDWORD, MAXDWORD, 1, 0, 0}, 0, 0, 1},     // to the millisecond
        {{0, 0, 1000, 0, 0}, 0, 0, 1000},
        {{0, 0, 999999, 0, 0}, 0, 0, 999999},
        {{0, 10, 0, 0, 0}, 0, 0, 100}, // the multiplier alone: a tenth
        {{50, 0, 0, 0, 0}, 1, 1, 0},   // a byte, then gaps up to 50 ms
        {{0, 0, 0, 0, 0}, 1, 0, 0},    // wait for a byte
    };
    for (const Case &c : cases) {
        // The 99s show that ReadTiming writes both outputs even when the answer is zero.
        cc_t vmin = 99, vtime = 99;
        ReadTiming(c.timeouts, &vmin, &vtime);
        EXPECT_EQ(vmin, c.vmin) << c.timeouts.ReadIntervalTimeout << " " << c.timeouts.ReadTotalTimeoutConstant;
        EXPECT_EQ(vtime, c.vtime) << c.timeouts.ReadIntervalTimeout << " " << c.timeouts.ReadTotalTimeoutConstant;
        EXPECT_EQ(FirstByteWait(c.timeouts), c.wait) << c.timeouts.ReadTotalTimeoutConstant;
    }
}

// ---- The calls on a pseudo-terminal -------------------------------------------------------

int OpenDescriptors() {
    // The count includes the dot entries and the descriptor opendir itself uses. That extra is the
    // same on each call, so compare two results and do not read one as an exact number.
    int n = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++n;
        closedir(dir);
    }
    return n;
}

class CommPty : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown runs after a skip too, which is why handle starts out invalid and is checked
        // before it is closed.
        if (!pty.Ok())
            GTEST_SKIP() << "no pseudo-terminal to be had here";
        handle = Open();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    // Each call makes a separate open and the caller owns the result. Tests use it for a second
    // attempt while the fixture's own handle is still held.
    HANDLE Open() {
        return CreateFileA(pty.Name(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    int Fd() { return FdOf(handle); }

    Pty pty;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

TEST_F(CommPty, OpenIsBlockingAndCloseOnExec) {
    // The waits that VMIN and VTIME describe need a blocking descriptor; with O_NONBLOCK a read of
    // an empty line would return at once.
    int flags = fcntl(Fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    // Without close-on-exec a program started by the process would inherit the descriptor and keep
    // the line open.
    EXPECT_NE(fcntl(Fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(CommPty, SecondOpenFailsWithoutLeakingADescriptor) {
    int before = OpenDescriptors();
    errno = 0;
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EBUSY) << "in use, as a line someone else made exclusive";
    EXPECT_EQ(OpenDescriptors(), before);
    CloseHandle(handle);
    // The new handle replaces the closed one in the fixture, so TearDown closes the right one, or
    // nothing if the open failed.
    handle = Open();
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "free again once closed";
}

// Exclusive mode outlives a descriptor (a pseudo-terminal keeps it while its
// master is open), so the device must be handed back without it.
TEST_F(CommPty, ExclusiveModeLastsWhileTheDeviceIsHeld) {
    // The mode belongs to the terminal and not to one descriptor, so it can be asked for through
    // the pty's own slave side, even after the handle is gone.
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    CloseHandle(handle);
    // This keeps TearDown from closing the handle a second time, when its descriptor number may
    // already serve something else.
    handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// Each failure leaves errno telling why, as the system does for its own calls.
TEST_F(CommPty, OnlyExistingDevicesOpen) {
    struct Case {
        const char *name;
        DWORD disposition;
        int error;
    };
    // The pty's name is valid, so its failure is due to the disposition alone. COM9999 translates
    // to /dev/ttyS9998, which is expected not to exist.
    for (Case c : {Case{"COM9999", OPEN_EXISTING, ENOENT}, Case{"", OPEN_EXISTING, ENOENT},
                   Case{pty.Name(), 2 /* CREATE_ALWAYS */, EINVAL}, Case{nullptr, OPEN_EXISTING, EINVAL}}) {
        errno = 0;
        EXPECT_EQ(CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << (c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(errno, c.error) << (c.name != nullptr ? c.name : "(null)");
    }
}

TEST_F(CommPty, StateComesBackAsSet) {
    DCB set = Framing(8, NOPARITY, TWOSTOPBITS);
    // Linux has no B constant for 76800 on common architectures, so the rate has to reach the
    // driver as a number. The 9600 further down does have one and is checked with cfgetospeed.
    set.BaudRate = 76800;
    set.fOutxCtsFlow = 1;
    set.fOutxDsrFlow = 1; // no counterpart on POSIX: kept and reported
    set.fDsrSensitivity = 1;
    set.fOutX = 1;
    set.fInX = 1;
    set.XonChar = 0x11;
    set.XoffChar = 0x13;
    set.fDtrControl = DTR_CONTROL_DISABLE;
    set.fRtsControl = RTS_CONTROL_DISABLE;
    set.XonLim = 100;
    set.EofChar = 0x1a;
    ASSERT_TRUE(SetCommState(handle, &set));
    DCB got{};
    ASSERT_TRUE(GetCommState(handle, &got));
    // The comparison covers the whole structure, so values that termios has no place for, such as
    // XonLim and the DSR flags, must be remembered with the handle.
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);

    termios line = pty.Settings();
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(76800u));

    // The second round starts from a line with these settings on, so it fails if SetCommState can
    // set the flags but not clear them.
    set.StopBits = ONESTOPBIT;
    set.fOutxCtsFlow = 0;
    set.BaudRate = 9600;
    ASSERT_TRUE(SetCommState(handle, &set));
    ASSERT_TRUE(GetCommState(handle, &got));
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    line = pty.Settings();
    EXPECT_EQ(line.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(cfgetospeed(&line), speed_t{B9600});
}

TEST_F(CommPty, RefusedStateChangesNothing) {
    DCB set = Framing(8, NOPARITY, ONESTOPBIT);
    // The rate differs from the 9600 in the refused framings, and CTS flow is turned on in each of
    // them below, so a partly applied state would show in the speed or in c_cflag.
    set.BaudRate = 2400;
    ASSERT_TRUE(SetCommState(handle, &set));
    DCB before{};
    ASSERT_TRUE(GetCommState(handle, &before));
    termios lineBefore = pty.Settings();

    // The first two pass as termios settings and are turned down by the pty driver. tcsetattr may
    // report success when just part of a request took effect, so its result alone would not reveal
    // this. The last two have no termios form at all.
    const DCB refused[] = {Framing(7, NOPARITY, ONESTOPBIT),   // a pty carries 8 bits only
                           Framing(8, EVENPARITY, ONESTOPBIT), // and no parity
                           Framing(9, NOPARITY, ONESTOPBIT), Framing(8, NOPARITY, ONE5STOPBITS)};
    for (DCB dcb : refused) {
        dcb.fOutxCtsFlow = 1;
        EXPECT_FALSE(SetCommState(handle, &dcb));
        DCB got{};
        ASSERT_TRUE(GetCommState(handle, &got));
        EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);
        EXPECT_EQ(pty.Settings().c_cflag, lineBefore.c_cflag);
        EXPECT_EQ(support::LineSpeeds(pty.Slave()), support::Both(2400u));
    }
}

TEST_F(CommPty, TimeoutsComeBackAsSetAndRuleTheReads) {
    COMMTIMEOUTS set{MAXDWORD, 0, 0, 1234, 5678};
    ASSERT_TRUE(SetCommTimeouts(handle, &set));
    COMMTIMEOUTS got{};
    ASSERT_TRUE(GetCommTimeouts(handle, &got));
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    termios line = pty.Settings();
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);

    unsigned char buffer[8];
    // A read that finds nothing succeeds with a count of zero, so callers must look at the count
    // and not just the result.
    DWORD read = 99;
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u) << "nothing has come: the read returns at once";
    ASSERT_TRUE(pty.Send({'a', 'b'}));
    // Bytes may take a moment to cross the pty, and these reads do not wait, so the loop polls a
    // bounded number of times and stops at the first read that brings something.
    for (int i = 0; i < 10000 && read == 0; ++i)
        ReadFile(handle, buffer, sizeof buffer, &read, nullptr);
    EXPECT_EQ(read, 2u);
}

// Interval and multiplier MAXDWORD with a constant: what has come at once,
// else a wait for the first byte of at most the constant, to the millisecond.
// ClearCommError tells what has come without reading it.
TEST_F(CommPty, AReadWaitsForAFirstByteAndTheQueueIsCountedWithoutReading) {
    COMMTIMEOUTS waiting{MAXDWORD, MAXDWORD, 50, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(handle, &waiting));
    COMSTAT queues{};
    DWORD errors = 99;
    ASSERT_TRUE(ClearCommError(handle, &errors, &queues));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(queues.cbInQue, 0u);

    unsigned char buffer[8];
    DWORD read = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) << "a read whose time ran out";
    EXPECT_EQ(read, 0u);
    // The bound allows 5 ms of slack below the 50 ms constant. There is no upper bound, because a
    // busy machine may wake the reader late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    ASSERT_TRUE(pty.Send({'a', 'b', 'c'}));
    // Polling goes on for about a second at most. Counting repeatedly must not consume anything,
    // which the read of all three bytes afterwards confirms.
    for (int i = 0; i < 1000 && queues.cbInQue < 3; ++i) {
        usleep(1000);
        ASSERT_TRUE(ClearCommError(handle, &errors, &queues));
    }
    EXPECT_EQ(queues.cbInQue, 3u);
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 3u);

    // A byte that comes during the wait ends it.
    std::thread late([&] {
        usleep(20000);
        pty.Send({'z'});
    });
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
    // Joining first guarantees that the send has been made before the result is judged, so if the
    // first read timed out, the second one has a byte to wait for.
    late.join();
    if (read == 0) { // a machine too loaded to send within the wait
        EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
    }
    EXPECT_EQ(read, 1u);
}

TEST_F(CommPty, PtyHasNoModemLines) {
    DWORD status = 12345;
    EXPECT_FALSE(GetCommModemStatus(handle, &status));
    // A failed call still clears the output, so a caller that ignores the result sees no lines
    // raised and not a stale value.
    EXPECT_EQ(status, 0u);
}

TEST_F(CommPty, PurgeDiscardsReceivedInput) {
    COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(handle, &atOnce));
    ASSERT_TRUE(pty.Send({'x', 'y', 'z'}));
    // The bytes need time to reach the receive queue. Purging too early would let them arrive
    // afterwards and turn up in the read below.
    usleep(50000);
    EXPECT_TRUE(PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR));
    unsigned char buffer[8];
    DWORD read = 99;
    ReadFile(handle, buffer, sizeof buffer, &read, nullptr);
    EXPECT_EQ(read, 0u);
}

// A privileged process (the tests run as root) passes TIOCEXCL: the open
// itself must see that someone else holds the line.
TEST(CommExclusive, ALineSomeoneElseMadeExclusiveIsInUse) {
    Pty pty;
    if (!pty.Ok())
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    ASSERT_EQ(ioctl(pty.Slave(), TIOCEXCL, nullptr), 0);
    // The local flags are compared after the refusal: an open that fails must not already have
    // switched the holder's terminal to its own settings.
    termios found = pty.Settings();
    int before = OpenDescriptors();
    errno = 0;
    EXPECT_EQ(CreateFileA(pty.Name(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(OpenDescriptors(), before);
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the holder's exclusivity is left alone";
    EXPECT_EQ(pty.Settings().c_lflag, found.c_lflag);

    // Dropping the mode and opening again shows that exclusivity was the sole obstacle.
    ASSERT_EQ(ioctl(pty.Slave(), TIOCNXCL, nullptr), 0);
    HANDLE handle = CreateFileA(pty.Name(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "free once the holder lets go";
    CloseHandle(handle);
}

// Only a terminal can be a serial line; a FIFO would open and then block
// every read for good.
TEST(CommFile, WhatIsNoTerminalDoesNotOpen) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/tcom-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string file = std::string(directory) + "/file";
    std::string fifo = std::string(directory) + "/fifo";
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // ENOTTY is expected for all of them, even the directory, where a plain open for writing would
    // report EISDIR.
    const char *paths[] = {file.c_str(), fifo.c_str(), "/dev/null", "/dev/zero", directory};
    int before = OpenDescriptors();
    for (const char *path : paths) {
        errno = 0;
        EXPECT_EQ(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << path;
        EXPECT_EQ(errno, ENOTTY) << path;
    }
    EXPECT_EQ(OpenDescriptors(), before);
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(directory);
}

TEST(CommFile, HandlesOfOtherKindsHaveNoLineSettings) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The handle takes over the read end, which CloseHandle closes; the write end was never
    // wrapped and is closed directly.
    HANDLE file = HandleOf(ends[0]);
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    EXPECT_FALSE(GetCommState(file, &dcb));
    EXPECT_FALSE(SetCommState(file, &dcb));
    EXPECT_FALSE(GetCommTimeouts(file, &timeouts));
    EXPECT_FALSE(SetCommTimeouts(file, &timeouts));
    EXPECT_TRUE(CloseHandle(file));
    close(ends[1]);
}

// The serial port's write loop pauses with Sleep: a signal that comes
// meanwhile (an application's timer, here every 5 ms) must not cut the pause
// short.
TEST(Sleep, LastsItsWholeTimeThroughSignals) {
    struct sigaction ticking {};
    // The handler does nothing but has to exist: the default action of SIGALRM ends the process,
    // and an ignored signal would not interrupt the sleep.
    ticking.sa_handler = [](int) {};
    sigemptyset(&ticking.sa_mask); // no SA_RESTART: the sleep sees EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGALRM, &ticking, &old), 0);
    itimerval every{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    auto start = std::chrono::steady_clock::now();
    Sleep(50);
    auto slept = std::chrono::steady_clock::now() - start;
    itimerval off{};
    // The timer is stopped before the old action returns, since a late SIGALRM under the default
    // action would kill the test run.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(50));
}

} // namespace
