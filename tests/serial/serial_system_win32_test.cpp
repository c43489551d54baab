// TSerial on Windows, over two COM ports joined back to back (com_pair.sh
// joins them under Wine through a pair of pseudo-terminals): what one port
// sends, the other receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/abort_after.h"
#include "support/com_pair.h"
#include "support/read_port.h"
#include "support/wine_win32.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using support::AbortAfter;
using support::Bytes;
using support::Pattern;
using support::ReadFromPort;

// Tests the serial port class by driving one end of a joined pair and checking what comes out of
// the other, or by reading the device's own state back through Win32 calls. The fixture opens both
// ends afresh and empties their queues before a test body runs, and skips the test where no pair
// is configured. Tests that look at arrived bytes first wait for the device to hold them, and
// tests that expect silence pause before looking. Where Wine cannot show a setting, a test makes
// the checks it can and then skips the rest.
constexpr const char *kWineModemLines = "Wine fails the modem-line calls on a pseudo-terminal (error 50)";
constexpr const char *kWinePtyFraming =
    "under Wine the ports are pseudo-terminals, which carry 8 data bits without parity";

// A failed GetCommState is recorded but does not stop the test, so the caller then compares
// against a DCB that is zero apart from its length. DCBlength has to be set before the call.
DCB StateOf(TSerial &port) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port.Handle, &dcb)) << GetLastError();
    return dcb;
}

class ComPair : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here returns early, and gtest then leaves the test body out, so
    // the tests can rely on both ports being open.
    void SetUp() override {
        if (!support::ComPairNamed(names_))
            GTEST_SKIP() << support::kNeedsComPair;
        support::NamePort(a, names_.first);
        support::NamePort(b, names_.second);
        ASSERT_EQ(a.Initialize(), 1) << names_.first;
        ASSERT_EQ(b.Initialize(), 1) << names_.second;
        // The pseudo-terminals outlive the ports: drop what an earlier test left.
        PurgeComm(a.Handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        PurgeComm(b.Handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }

    // Works on a copy because SendBytes takes a pointer to non-const bytes. The count is narrowed
    // to 16 bits, so one call can carry at most 65535 bytes; longer data must be split by the
    // caller.
    static void Send(TSerial &port, const Bytes &bytes) {
        Bytes copy = bytes;
        port.SendBytes(copy.data(), static_cast<unsigned short>(copy.size()));
    }

    // Gives bytes that should not come time to show up before a test looks.
    static void Settle() { std::this_thread::sleep_for(300ms); }

    // Waits until the port's device holds n received bytes, without reading them.
    static bool DeviceHolds(TSerial &port, DWORD n) {
        // The wait ends at n or more, but only exactly n counts as success. With n = 3, two queued
        // bytes keep it polling, three give true and four give false at once. Bytes the port has
        // already moved into its own buffer are not in cbInQue.
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (ClearCommError(port.Handle, &errors, &status) && status.cbInQue >= n)
                return status.cbInQue == n;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    support::ComPair names_;
    TSerial a, b;
};

TEST_F(ComPair, BytesTravelBothWaysUnchanged) {
    Bytes special{'\r', '\n', 0x11, 0x13, 0x7f, 0x03, 0x04, 0x1a, 0x00, 0xff, 'a'};
    Send(a, special);
    EXPECT_EQ(ReadFromPort(b, special.size()), special);
    Send(b, special);
    EXPECT_EQ(ReadFromPort(a, special.size()), special);
}

TEST_F(ComPair, ManyBytesArriveInOrderWhileTheFarEndReads) {
    // 65536 bytes is one more than a 16-bit count can hold, so they go as 65 pieces of 1000 and a
    // last one of 536. Sending has its own thread so that b is drained meanwhile and a full queue
    // cannot stall both sides.
    Bytes sent = Pattern(64 * 1024);
    std::thread sender([&] {
        for (std::size_t at = 0; at < sent.size(); at += 1000) {
            std::size_t n = std::min<std::size_t>(1000, sent.size() - at);
            a.SendBytes(sent.data() + at, static_cast<unsigned short>(n));
        }
    });
    Bytes got = ReadFromPort(b, sent.size(), 60s);
    sender.join();
    EXPECT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long buffers.
    EXPECT_TRUE(got == sent);
}

TEST_F(ComPair, BufferedBytesLeaveWithThe128th) {
    for (int i = 0; i < 127; ++i)
        a.BufferByte(static_cast<unsigned char>(i));
    // Without the pause, the zero below could just mean that bytes sent too early were still on
    // their way.
    Settle();
    EXPECT_EQ(b.BytesReady(), 0);
    a.BufferByte(127);
    // The 128th byte empties the buffer by itself; UnbufferBytes is not called here.
    EXPECT_EQ(a.OutCount, 0);
    Bytes expected(128);
    for (int i = 0; i < 128; ++i)
        expected[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(ReadFromPort(b, 128), expected);
}

TEST_F(ComPair, DirectSendOvertakesBufferedBytes) {
    // SendByte bypasses the output buffer, so 'A' stays behind until UnbufferBytes although it was
    // handed over first.
    a.BufferByte('A');
    a.SendByte('B');
    EXPECT_EQ(ReadFromPort(b, 1), Bytes{'B'});
    a.UnbufferBytes();
    EXPECT_EQ(ReadFromPort(b, 1), Bytes{'A'});
}

// A read waits in the driver for a first byte, a millisecond at most; the
// device is asked first whether bytes wait, so BytesReady never reads into
// that wait.
TEST_F(ComPair, BytesReadyReturnsAtOnceWhenNothingCameAndReadsWaitAMillisecond) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(b.BytesReady(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(b.Handle, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1u);

    Send(a, {'q'});
    // BytesReady does not wait for a byte in transit, so asking right after the send could still
    // give 0.
    ASSERT_TRUE(DeviceHolds(b, 1));
    EXPECT_EQ(b.BytesReady(), 1);
    EXPECT_EQ(b.ReadByte(), 'q');
}

TEST_F(ComPair, AbortFromAnotherThreadEndsAWaitingRead) {
    {
        AbortAfter watchdog(b, 200ms);
        EXPECT_EQ(b.ReadByte(), 0);
        // A result of 0 could also be a received zero byte or an early return; the fired watchdog
        // shows that the read lasted until the abort.
        EXPECT_TRUE(watchdog.Fired());
    }
    // Abort stays raised until it is cleared, and the second read has to start without it in order
    // to wait for its own watchdog.
    tcom::ClearAbort(b);
    unsigned char into[100];
    AbortAfter watchdog(b, 200ms);
    EXPECT_EQ(b.ReadBytes(into, 100), 0);
    EXPECT_TRUE(watchdog.Fired());
}

TEST_F(ComPair, ClearInboundDiscardsWhatTheDeviceHolds) {
    Send(a, {'x', 'y', 'z'});
    // All three bytes must have arrived before the clear, or a late one would survive it and be
    // read in place of 'k'.
    ASSERT_TRUE(DeviceHolds(b, 3));
    b.ClearInbound();
    EXPECT_EQ(b.BytesReady(), 0);
    Send(a, {'k'});
    EXPECT_EQ(ReadFromPort(b, 1), Bytes{'k'});
}

TEST_F(ComPair, ClearInboundDiscardsWhatTheBufferHolds) {
    Send(a, {'x', 'y', 'z'});
    ASSERT_TRUE(DeviceHolds(b, 3));
    // This call moves the bytes from the device into the port's buffer, which the clear must then
    // empty. It answers 1 for three bytes: a yes or no, while InCount has the number.
    ASSERT_EQ(b.BytesReady(), 1);
    EXPECT_EQ(b.InCount, 3);
    b.ClearInbound();
    EXPECT_EQ(b.InCount, 0);
    EXPECT_EQ(b.BytesReady(), 0);
}

TEST_F(ComPair, ClearOutboundDropsBufferedBytes) {
    unsigned char text[] = "dropped";
    a.BufferBytes(text, 7);
    a.ClearOutbound();
    EXPECT_EQ(a.OutCount, 0);
    a.UnbufferBytes();
    // '!' serves as a marker: had the buffered text gone out, 'd' would be read first.
    a.SendByte('!');
    EXPECT_EQ(ReadFromPort(b, 1), Bytes{'!'});
    Settle();
    EXPECT_EQ(b.BytesReady(), 0);
}

TEST_F(ComPair, InitializeAppliesTheLineSettings) {
    // The fixture sets no line fields, so these are the values a fresh TSerial brings along.
    DCB dcb = StateOf(a);
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    if (support::UnderWine())
        GTEST_SKIP() << "Wine silently drops fOutxDsrFlow";
    EXPECT_EQ(dcb.fOutxDsrFlow, 1u);
}

// parity is the letter given to SetParameters, expectedParity the code the DCB should then show.
struct Line {
    unsigned long baud;
    unsigned short dataBits;
    unsigned char parity;
    BYTE expectedParity;
};

class LineSettings : public ComPair, public ::testing::WithParamInterface<Line> {};

TEST_P(LineSettings, ReadBackAsSet) {
    const Line &line = GetParam();
    a.SetParameters(line.baud, line.dataBits, line.parity, 1);
    DCB dcb = StateOf(a);
    EXPECT_EQ(dcb.BaudRate, line.baud);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // Baud rate and stop bits are checked before this point for each row; under Wine only the
    // 57600 row, with 8 bits and 'N', goes on to the framing checks.
    if (support::UnderWine() && (line.dataBits != 8 || line.parity != 'N'))
        GTEST_SKIP() << kWinePtyFraming;
    EXPECT_EQ(dcb.ByteSize, line.dataBits);
    EXPECT_EQ(dcb.Parity, line.expectedParity);
}

INSTANTIATE_TEST_SUITE_P(Serial, LineSettings,
                         ::testing::Values(Line{9600, 7, 'E', EVENPARITY}, Line{115200, 8, 'O', ODDPARITY},
                                           Line{57600, 8, 'N', NOPARITY}, Line{38400, 7, 'M', MARKPARITY},
                                           Line{1200, 6, 'N', NOPARITY}));

TEST_F(ComPair, AnUnknownParityLetterKeepsTheParity) {
    a.SetParameters(9600, 8, 'x', 1);
    DCB dcb = StateOf(a);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    if (support::UnderWine())
        GTEST_SKIP() << kWinePtyFraming;
    // Starting from even parity tells keeping apart from falling back to none, which the first
    // half cannot. The new baud rate shows that the rest of the call still takes effect.
    a.SetParameters(9600, 8, 'E', 1);
    a.SetParameters(4800, 8, 'x', 1);
    dcb = StateOf(a);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
}

TEST_F(ComPair, InitializeAgainReopensThePort) {
    // SetUp has already opened this port, so where ports are held exclusively the second open can
    // only succeed once the first handle is closed.
    ASSERT_EQ(a.Initialize(), 1);
    EXPECT_NE(a.Handle, INVALID_HANDLE_VALUE);
    Send(a, {'r'});
    EXPECT_EQ(ReadFromPort(b, 1), Bytes{'r'});
}

TEST_F(ComPair, APortIsOpenedForExclusiveUse) {
    // Competes with a, which has held the same name since SetUp.
    TSerial second;
    support::NamePort(second, names_.first);
    if (support::UnderWine()) {
        second.Initialize();
        GTEST_SKIP() << "Wine does not open COM ports exclusively";
    }
    EXPECT_EQ(second.Initialize(), 0);
    EXPECT_EQ(second.Handle, INVALID_HANDLE_VALUE);
}

TEST_F(ComPair, DtrAndRtsFollowTheirSetters) {
    if (support::UnderWine())
        GTEST_SKIP() << kWineModemLines << ", so DTR and RTS cannot be switched";
    // The setters are checked through the DCB, so a switch has to show in the device's settings.
    // Both lines are turned off before on, so that each step is a visible change.
    a.SetDTR(0);
    EXPECT_EQ(StateOf(a).fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    a.SetDTR(1);
    EXPECT_EQ(StateOf(a).fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    a.SetRTS(0);
    EXPECT_EQ(StateOf(a).fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    a.SetRTS(1);
    EXPECT_EQ(StateOf(a).fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
}

TEST_F(ComPair, CarrierReadsTheModemStatus) {
    DWORD status = 0;
    if (support::UnderWine() && !GetCommModemStatus(a.Handle, &status))
        GTEST_SKIP() << kWineModemLines << ", so there is no carrier line to read";
    EXPECT_EQ(a.Carrier(), (status & MS_RLSD_ON) != 0 ? 1 : 0);
}

TEST(Serial, APortThatIsNotThereDoesNotOpen) {
    TSerial port;
    // Seven bytes are the six characters and the terminator. Needing no pair, this test stands
    // outside the fixture.
    std::memcpy(port.PortName, "COM199", 7);
    EXPECT_EQ(port.Initialize(), 0);
    EXPECT_EQ(port.Handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.BytesReady(), 0);
    // On a port that did not open, a read must give 0 at once; there is no watchdog here to end a
    // wait.
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.Carrier(), 0);
}

} // namespace
