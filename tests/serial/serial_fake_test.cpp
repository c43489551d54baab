// TSerial over the scripted platform: the calls it makes, with their
// arguments, for devices that take part of a write, drop the carrier or fail.
#include <gtest/gtest.h>

#include <cstring>

#include "fake/fake.h"
#include "support/bytes.h"
#include "tcom.h"

namespace {

using fake::Bytes;
using fake::FileAt;
using support::Sequence;

// Each test starts with a closed port and a reset fake. Tests script the device through Device(),
// run the port, then compare the fake's call log and the bytes the device took.
class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    // Opens the port on the fake's device, then forgets the calls that took.
    void Open() {
        ASSERT_EQ(port.Initialize(), 1);
        ASSERT_EQ(static_cast<void *>(port.Handle), device);
        // The reset also clears what was scripted for the device, so tests set up Device() after
        // Open, and again after each later reset.
        fake::Reset();
    }
    fake::File &Device() { return FileAt(device); }
    // Sets the whole status word, so taking the carrier down clears the other modem lines too.
    void CarrierUp(bool up) { Device().modemStatus = up ? MS_RLSD_ON : 0; }

    // A full OutBuffer of distinct bytes, for a write-out to carry.
    Bytes FillOutBuffer() {
        // Filling the fields by hand bypasses BufferByte, which would write the buffer out by
        // itself on reaching 128 bytes.
        Bytes data = Sequence(sizeof port.OutBuffer);
        std::memcpy(port.OutBuffer, data.data(), data.size());
        port.OutCount = static_cast<unsigned short>(data.size());
        return data;
    }

    platform::HANDLE device = fake::DeviceHandle();
    TSerial port;
};

TEST_F(SerialTest, NewPortHasTheDefaults) {
    EXPECT_STREQ(port.PortName, "COM2");
    // The unary plus makes a promoted copy, so EXPECT_EQ binds its reference to that copy and not
    // to the field.
    EXPECT_EQ(+port.BaudRate, 19200u);
    EXPECT_EQ(+port.DataBits, 8);
    EXPECT_EQ(+port.StopBits, 1);
    EXPECT_EQ(port.Parity, 'N');
    EXPECT_EQ(static_cast<void *>(port.Handle), INVALID_HANDLE_VALUE);
    EXPECT_EQ(+port.Abort, 0);
    EXPECT_EQ(+port.InCount, 0);
    EXPECT_EQ(+port.OutCount, 0);
}

// ---- Initialize ------------------------------------------------------------------

TEST_F(SerialTest, InitializeOpensByNameExclusivelyForReadAndWrite) {
    // Twelve characters and the terminator.
    std::memcpy(port.PortName, "/dev/ttyUSB0", 13);
    ASSERT_EQ(port.Initialize(), 1);
    auto opens = fake::Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(std::string(opens[0].data.begin(), opens[0].data.end()), "/dev/ttyUSB0");
    // The arguments after the name: share mode 0 makes the open exclusive, OPEN_EXISTING creates
    // nothing, and flags of 0 ask for plain blocking calls, not overlapped ones.
    EXPECT_EQ(opens[0].args, (std::vector<std::uintptr_t>{GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0}));
}

TEST_F(SerialTest, PortNameOfSixteenBytesWithoutTerminatorIsReadNoFurther) {
    std::memset(port.PortName, 'x', sizeof port.PortName);
    // Four bytes of 0x41, none of them zero: a read running past the name would add 'A's to the
    // sixteen 'x's recorded.
    port.BaudRate = 0x41414141; // the bytes right after the name
    ASSERT_EQ(port.Initialize(), 1);
    auto opens = fake::Calls("CreateFileA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].data, Bytes(16, 'x'));
}

// Interval and multiplier MAXDWORD with a constant: a read returns at once
// with what has come, and otherwise waits in the driver for a first byte, at
// most the constant (1 ms), so a waiting read sleeps and Abort is seen soon.
TEST_F(SerialTest, InitializeMakesReadsWaitAMillisecondForAFirstByteAndKeepsTheWriteTimeouts) {
    // Five different values show which are replaced: the three read timeouts 5, 6, 7 become
    // MAXDWORD, MAXDWORD, 1, while the write timeouts 8 and 9 come back as they were.
    FileAt(device).timeouts = {5, 6, 7, 8, 9};
    ASSERT_EQ(port.Initialize(), 1);
    auto sets = fake::Calls("SetCommTimeouts");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].args,
              (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(device), MAXDWORD, MAXDWORD, 1, 8, 9}));
}

TEST_F(SerialTest, InitializeAppliesTheLineSettingsWithFlowControlAndDtr) {
    // The device starts with settings Initialize has no field for, such as the RTS mode and the
    // XON values, and these must survive. StopBits starts at two so that the change to one shows.
    platform::DCB &dcb = FileAt(device).dcb;
    dcb.fParity = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = 1;
    dcb.XonLim = 11;
    dcb.XonChar = 0x11;
    dcb.EofChar = 0x1a;
    dcb.StopBits = TWOSTOPBITS;
    platform::DCB before = dcb;
    port.BaudRate = 115200;
    port.DataBits = 7;
    port.Parity = 'E';
    ASSERT_EQ(port.Initialize(), 1);

    platform::DCB expected = before;
    expected.BaudRate = 115200;
    expected.ByteSize = 7;
    expected.Parity = EVENPARITY;
    expected.StopBits = ONESTOPBIT;
    expected.fBinary = 1;
    expected.fOutxCtsFlow = 1;
    expected.fOutxDsrFlow = 1;
    expected.fDtrControl = DTR_CONTROL_ENABLE;
    // Comparing the whole structure also catches a change to a member that the test does not name.
    EXPECT_EQ(std::memcmp(&dcb, &expected, sizeof dcb), 0);
    EXPECT_EQ(fake::Count("SetCommState"), 1);
}

TEST_F(SerialTest, FailedOpenLeavesThePortClosed) {
    fake::NextOpen(INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.Initialize(), 0);
    EXPECT_EQ(static_cast<void *>(port.Handle), INVALID_HANDLE_VALUE);
    // With no handle there is nothing to configure, so Initialize must stop before the settings
    // calls.
    EXPECT_EQ(fake::Count("GetCommTimeouts"), 0);
    EXPECT_EQ(fake::Count("GetCommState"), 0);
}

TEST_F(SerialTest, InitializeSucceedsWhatTheSettingsCallsAchieve) {
    // The result tells whether the device opened; settings the driver refuses do not turn it into
    // a failure.
    FileAt(device).setStateFails = true;
    EXPECT_EQ(port.Initialize(), 1);
}

TEST_F(SerialTest, UnreadableSettingsAreLeftUntouched) {
    // Settings are changed by reading the device's state, altering some members and writing it
    // back. When the read fails there is no state to alter, so nothing is written, neither by
    // Initialize nor by the later setters.
    FileAt(device).getTimeoutsFails = true;
    FileAt(device).getStateFails = true;
    ASSERT_EQ(port.Initialize(), 1);
    EXPECT_EQ(fake::Count("SetCommTimeouts"), 0);
    EXPECT_EQ(fake::Count("SetCommState"), 0);
    port.SetDTR(1);
    port.SetRTS(1);
    port.SetParameters(9600, 8, 'N', 1);
    EXPECT_EQ(fake::Count("SetCommState"), 0);
}

TEST_F(SerialTest, InitializeOfAnOpenPortClosesItsHandleFirst) {
    ASSERT_EQ(port.Initialize(), 1);
    platform::HANDLE second = fake::DeviceHandle(1);
    fake::NextOpen(second);
    ASSERT_EQ(port.Initialize(), 1);
    EXPECT_TRUE(FileAt(device).closed);
    EXPECT_EQ(static_cast<void *>(port.Handle), second);
    std::vector<std::string> order;
    for (const fake::Call &call : fake::Log())
        if (call.name == "CloseHandle" || call.name == "CreateFileA")
            order.push_back(call.name);
    // The close has to come before the second open: with share mode 0, the same device could not
    // be opened again while the first handle is held.
    EXPECT_EQ(order, (std::vector<std::string>{"CreateFileA", "CloseHandle", "CreateFileA"}));
}

TEST_F(SerialTest, FailedReopenLeavesThePortClosedAndTheOldHandleClosed) {
    ASSERT_EQ(port.Initialize(), 1);
    // The old handle is closed before the new open is tried, so a failure leaves nothing to fall
    // back on.
    fake::NextOpen(INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.Initialize(), 0);
    EXPECT_TRUE(FileAt(device).closed);
    EXPECT_EQ(static_cast<void *>(port.Handle), INVALID_HANDLE_VALUE);
}

// ---- SetParameters, SetDTR, SetRTS ------------------------------------------------

struct ParityCase {
    unsigned char letter;
    platform::BYTE parity;
};

TEST_F(SerialTest, ParityLettersAreExactAndOthersLeaveTheDeviceParity) {
    const ParityCase cases[] = {{'N', NOPARITY},    {'E', EVENPARITY},  {'O', ODDPARITY},
                                {'M', MARKPARITY},  {'S', SPACEPARITY}, {'e', SPACEPARITY},
                                {'n', SPACEPARITY}, {0, SPACEPARITY},   {0xff, SPACEPARITY}};
    Open();
    for (const ParityCase &c : cases) {
        // Each round starts from SPACEPARITY, so a letter that is not recognised is expected to
        // leave just that. Were 'e' read as 'E', EVENPARITY would show.
        Device().dcb.Parity = SPACEPARITY;
        port.SetParameters(9600, 8, c.letter, 1);
        EXPECT_EQ(Device().dcb.Parity, c.parity) << "letter " << int(c.letter);
    }
}

TEST_F(SerialTest, OnlyOneStopBitIsSelected) {
    Open();
    const unsigned short values[] = {0, 2, 3, 65535};
    for (unsigned short value : values) {
        // ONE5STOPBITS is a value SetParameters does not select, so finding it afterwards proves
        // the member was left alone. Even 2 does not ask for two stop bits; the device keeps what
        // it had.
        Device().dcb.StopBits = ONE5STOPBITS;
        port.SetParameters(9600, 8, 'N', value);
        EXPECT_EQ(Device().dcb.StopBits, ONE5STOPBITS) << value;
    }
    Device().dcb.StopBits = TWOSTOPBITS;
    // The Windows constants do not equal the counts: ONESTOPBIT is 0, and a 1 copied as it is
    // would mean ONE5STOPBITS.
    port.SetParameters(9600, 8, 'N', 1);
    EXPECT_EQ(Device().dcb.StopBits, ONESTOPBIT);
}

TEST_F(SerialTest, DataBitsReachTheDeviceAsTheirLowByte) {
    Open();
    // DCB's ByteSize is one byte wide: 263 is 256 + 7 and arrives as 7, 256 arrives as 0. No range
    // check comes first.
    const std::pair<unsigned short, platform::BYTE> cases[] = {{5, 5}, {8, 8}, {263, 7}, {0, 0}, {256, 0}};
    for (auto [bits, size] : cases) {
        port.SetParameters(9600, bits, 'N', 1);
        EXPECT_EQ(Device().dcb.ByteSize, size) << bits;
    }
}

TEST_F(SerialTest, BaudRateIsPassedOnWhole) {
    Open();
    // The last rate is beyond a signed 32-bit number but still fits the DCB's unsigned one.
    const unsigned long rates[] = {0, 300, 250000, 4000000000ul};
    for (unsigned long rate : rates) {
        port.SetParameters(rate, 8, 'N', 1);
        EXPECT_EQ(Device().dcb.BaudRate, rate);
    }
}

TEST_F(SerialTest, SetParametersChangesTheDeviceNotTheFields) {
    Open();
    // Initialize applies the fields, so a port opened again after this goes back to 19200, 8, N,
    // 1.
    port.SetParameters(300, 5, 'O', 1);
    EXPECT_EQ(Device().dcb.BaudRate, 300u);
    EXPECT_EQ(+port.BaudRate, 19200u);
    EXPECT_EQ(+port.DataBits, 8);
    EXPECT_EQ(port.Parity, 'N');
    EXPECT_EQ(+port.StopBits, 1);
}

TEST_F(SerialTest, LineControlsSwitchOnlyOnExactlyOne) {
    Open();
    const std::pair<unsigned short, unsigned> cases[] = {{1, 1}, {0, 0}, {2, 0}, {65535, 0}};
    for (auto [value, enabled] : cases) {
        // Handshake and toggle are neither on nor off, so a setter that did nothing, or that
        // touched the other line, would be seen.
        Device().dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        Device().dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        port.SetDTR(value);
        EXPECT_EQ(Device().dcb.fDtrControl, enabled ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
        EXPECT_EQ(Device().dcb.fRtsControl, unsigned{RTS_CONTROL_TOGGLE});

        // The SetDTR call above has overwritten this member; it is seeded again so that a change
        // made by SetRTS would show.
        Device().dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        port.SetRTS(value);
        EXPECT_EQ(Device().dcb.fRtsControl, enabled ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
        EXPECT_EQ(Device().dcb.fDtrControl, unsigned{DTR_CONTROL_HANDSHAKE});
    }
}

TEST_F(SerialTest, ClosedPortTouchesNoDevice) {
    // The port is never initialized here, and every operation must return without a call to the
    // platform. Reads return 0 at once instead of waiting, although Abort is not set.
    unsigned char buffer[4] = {};
    port.SetParameters(9600, 8, 'N', 1);
    port.SetDTR(1);
    port.SetRTS(1);
    // Counts set by hand show that the clears leave even the port's own buffers alone while it is
    // closed.
    port.InCount = 3;
    port.OutCount = 4;
    port.ClearInbound();
    port.ClearOutbound();
    EXPECT_EQ(+port.InCount, 3);
    EXPECT_EQ(+port.OutCount, 4);
    // Held bytes are handed out without asking the device, so the count goes back to 0 to make the
    // reads below need one.
    port.InCount = 0;
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0);
    EXPECT_EQ(port.Carrier(), 0);
    port.SendByte('a');
    port.SendBytes(buffer, sizeof buffer);
    port.UnbufferBytes();
    EXPECT_EQ(+port.OutCount, 4);
    EXPECT_TRUE(fake::Log().empty());
}

// ---- Reading ---------------------------------------------------------------------------

TEST_F(SerialTest, OneDeliveryIsHandedOutAcrossReads) {
    Open();
    // One delivery holding 1 to 25. The first read takes 1 to 10 and leaves 15 held; the second
    // wants 100 but gets the held 11 to 25 and does not go back to the device.
    Device().reads = {Sequence(25, 1)};
    unsigned char buffer[100] = {};
    EXPECT_EQ(port.ReadBytes(buffer, 10), 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), Sequence(10, 1));
    EXPECT_EQ(+port.InCount, 15);
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(port.ReadBytes(buffer, 100), 15);
    EXPECT_EQ(Bytes(buffer, buffer + 15), Sequence(15, 11));
    EXPECT_EQ(fake::Count("ReadFile"), 1);
    auto reads = fake::Calls("ReadFile");
    // A refill asks for 2048 bytes even though the caller wanted 10, which is how the other 15
    // came to be held.
    EXPECT_EQ(reads[0].args[1], 2048u);
}

TEST_F(SerialTest, ReadBytesNeverWaitsForASecondDelivery) {
    Open();
    Device().reads = {Sequence(3), Sequence(5)};
    unsigned char buffer[100];
    // There is room for 97 more bytes and a delivery is waiting, yet the call returns with the
    // first one.
    EXPECT_EQ(port.ReadBytes(buffer, 100), 3);
    EXPECT_EQ(port.ReadBytes(buffer, 100), 5);
}

// Each empty read has waited in the driver already: the next follows at once.
TEST_F(SerialTest, ReadWaitsThroughEmptyReadsWithoutPause) {
    Open();
    // The byte arrives when the count of reads stands at 4, so four reads come back empty and the
    // fifth delivers it.
    fake::OnCall([&](const fake::Call &call) {
        if (call.name == "ReadFile" && fake::Count("ReadFile") == 4)
            Device().reads.push_back(Bytes{'z'});
    });
    EXPECT_EQ(port.ReadByte(), 'z');
    EXPECT_EQ(fake::Count("ReadFile"), 5);
    EXPECT_EQ(fake::Count("Sleep"), 0);
}

// A device that fails at once would make the wait spin: each failed read is
// followed by a pause of the bound.
TEST_F(SerialTest, FailingReadsCountAsNothingDeliveredAndArePausedAfter) {
    Open();
    Device().readFails = true;
    Device().reads = {Bytes{1}}; // the driver says a byte waits, but the read fails
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(fake::Count("Sleep"), 0) << "BytesReady never waits";
    // Clears the log for the counts below, and the failure flag with it, which is why that is set
    // again.
    fake::Reset();
    Device().readFails = true;
    // With no Abort the port would go on trying a failing device without end.
    fake::AbortAfter(port, "ReadFile", 3);
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(fake::Count("ReadFile"), 3);
    // Three failed reads, three pauses: even the last read is followed by its pause before the
    // loop sees Abort.
    EXPECT_EQ(fake::Arguments("Sleep", 0), (std::vector<std::uintptr_t>{1, 1, 1}));
}

TEST_F(SerialTest, AbortEndsTheRefill) {
    Open();
    // These reads are empty rather than failing. Abort is noticed between reads, so the third is
    // the last and the count returned is 0.
    fake::AbortAfter(port, "ReadFile", 3);
    unsigned char buffer[8];
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0);
    EXPECT_EQ(fake::Count("ReadFile"), 3);
    EXPECT_EQ(+port.InCount, 0);
}

TEST_F(SerialTest, ReadByteUnderAbort) {
    Open();
    port.Abort = 1;
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(fake::Count("ReadFile"), 1) << "the first read is made even under Abort";

    // Abort is still 1. The single read made before Abort is tested brings both bytes, so the
    // second ReadByte needs no read of its own and the total is 2.
    Device().reads = {Bytes{'p', 'q'}};
    EXPECT_EQ(port.ReadByte(), 'p');
    EXPECT_EQ(port.ReadByte(), 'q') << "held bytes come out whatever Abort says";
    EXPECT_EQ(fake::Count("ReadFile"), 2);
}

TEST_F(SerialTest, ReadBytesOfNothingStillWaitsAndKeepsTheBytes) {
    Open();
    Device().reads = {Bytes{'k'}};
    // The refill comes before the count is looked at, so asking for 0 bytes waits for a delivery
    // like any other read. Nothing is copied out, so the null pointer is not used and the byte
    // stays held.
    EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
    EXPECT_EQ(+port.InCount, 1);
    EXPECT_EQ(port.ReadByte(), 'k');
}

// The device's read would wait for a first byte, so BytesReady asks the
// driver first and reads only what has come.
TEST_F(SerialTest, BytesReadyReadsOnlyWhatTheDriverHoldsAndOnlyWhenEmpty) {
    Open();
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(fake::Count("ClearCommError"), 1);
    EXPECT_EQ(fake::Count("ReadFile"), 0);
    Device().reads = {Bytes{1, 2}};
    port.Abort = 1; // not tested by BytesReady
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(port.BytesReady(), 1);
    // Three calls but two queries: the first found the driver empty, the second fetched both
    // bytes, and the third was answered from the byte count the port already held.
    EXPECT_EQ(fake::Count("ClearCommError"), 2);
    EXPECT_EQ(fake::Count("ReadFile"), 1);
    EXPECT_EQ(port.ReadByte(), 1);
}

// A device whose queues cannot be asked about was opened without comm
// time-outs: it is read as it is, once.
TEST_F(SerialTest, BytesReadyReadsOnceWhenTheDriverCannotSay) {
    Open();
    Device().commErrorFails = true;
    // An empty read gives 0 straight away; unlike ReadByte, BytesReady does not try again.
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(fake::Count("ReadFile"), 1);
    Device().reads = {Bytes{7}};
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(port.ReadByte(), 7);
}

TEST_F(SerialTest, ClearInboundDropsHeldBytesAndPurgesTheDriver) {
    Open();
    Device().reads = {Bytes{1, 2, 3}};
    ASSERT_EQ(port.BytesReady(), 1);
    port.ClearInbound();
    EXPECT_EQ(+port.InCount, 0);
    // Set by hand, so ClearOutbound has held bytes to forget without a write having been made.
    port.OutCount = 9;
    port.ClearOutbound();
    EXPECT_EQ(+port.OutCount, 0);
    auto purges = fake::Calls("PurgeComm");
    ASSERT_EQ(purges.size(), 2u);
    // Each clear purges its own direction only: receive for the first, transmit for the second.
    EXPECT_EQ(purges[0].args[1], PURGE_RXCLEAR);
    EXPECT_EQ(purges[1].args[1], PURGE_TXCLEAR);
}

// ---- Carrier ----------------------------------------------------------------------------

TEST_F(SerialTest, CarrierIsTheCarrierDetectLine) {
    Open();
    const std::pair<platform::DWORD, unsigned short> cases[] = {
        {MS_RLSD_ON, 1}, {0, 0}, {MS_CTS_ON | MS_DSR_ON | MS_RING_ON, 0}, {0xffffffffu, 1}};
    // The answer is exactly 1 or 0, not the masked status bit: all lines on gives 1, and every
    // line but carrier detect gives 0. Direct writes depend on this, since they compare the result
    // with 1.
    for (auto [status, carrier] : cases) {
        Device().modemStatus = status;
        EXPECT_EQ(port.Carrier(), carrier) << status;
    }
    // The status still has every bit set from the last case, so the 0 comes from the failed call
    // alone.
    Device().modemStatusFails = true;
    EXPECT_EQ(port.Carrier(), 0);
}

TEST_F(SerialTest, CarrierReadsOffUnderAbortWithoutAsking) {
    Open();
    CarrierUp(true);
    // The line itself is up, so the 0 below can only come from Abort.
    port.Abort = 1;
    EXPECT_EQ(port.Carrier(), 0);
    EXPECT_EQ(fake::Count("GetCommModemStatus"), 0);
}

// ---- Direct writes ---------------------------------------------------------------------

// A write that took part has waited in the driver (for room, or for the
// device's write time-outs): the next follows at once, with no pause.
TEST_F(SerialTest, PartialWritesWriteOnAtOnceWhileTheCarrierIsUp) {
    Open();
    CarrierUp(true);
    // The four writes offer 100, 40, 40 and 10 bytes: 60 are taken, then none, then 30. With the
    // script used up, the device takes the last 10 whole.
    Device().takes = {60, 0, 30};
    Bytes data = Sequence(100);
    port.SendBytes(data.data(), 100);
    EXPECT_EQ(Device().written, data);
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{100, 40, 40, 10}));
    // The carrier is asked about after each short write, not after the one that finishes.
    EXPECT_EQ(fake::Count("GetCommModemStatus"), 3);
    EXPECT_EQ(fake::Count("Sleep"), 0);
}

TEST_F(SerialTest, SendBytesDropsTheRestWhenTheCarrierIsOff) {
    Open();
    CarrierUp(false);
    Device().takes = {60};
    Bytes data = Sequence(100);
    port.SendBytes(data.data(), 100);
    // The 40 bytes left are lost: direct writes keep nothing in OutBuffer, and the caller is not
    // told.
    EXPECT_EQ(Device().written, Sequence(60));
    EXPECT_EQ(fake::Count("WriteFile"), 1);
    EXPECT_EQ(fake::Count("GetCommModemStatus"), 1);
}

TEST_F(SerialTest, SendByteGoesOnOnlyWhileTheCarrierIsUp) {
    Open();
    CarrierUp(true);
    // Two refusals, then the device takes the byte on the third write.
    Device().takes = {0, 0};
    port.SendByte('x');
    EXPECT_EQ(Device().written, Bytes{'x'});
    EXPECT_EQ(fake::Count("WriteFile"), 3);

    fake::Reset();
    CarrierUp(false);
    // One refusal with the carrier down is enough to lose the byte, with no second try.
    Device().takes = {0};
    port.SendByte('y');
    EXPECT_TRUE(Device().written.empty());
    EXPECT_EQ(fake::Count("WriteFile"), 1);
    EXPECT_EQ(fake::Count("GetCommModemStatus"), 1);
}

TEST_F(SerialTest, SendBytesOfNothingMakesOneEmptyWrite) {
    Open();
    port.SendBytes(nullptr, 0);
    // The write is made before the loop looks at what is left, so a count of 0 still reaches the
    // device once, as an empty write.
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{0}));
    EXPECT_EQ(fake::Count("Sleep"), 0);
}

TEST_F(SerialTest, SendBytesOfTheLargestCountIsOneWrite) {
    Open();
    Bytes data = Sequence(65535);
    port.SendBytes(data.data(), 65535);
    // The largest unsigned short goes out in one piece, not cut to the size of OutBuffer.
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{65535}));
    EXPECT_EQ(Device().written, data);
}

TEST_F(SerialTest, AbortEndsTheDirectWriteLoop) {
    Open();
    CarrierUp(true);
    // A hundred refusals with the carrier up would keep the loop going far beyond three writes, so
    // stopping at the third is Abort's doing.
    Device().takes = std::deque<long>(100, 0);
    fake::AbortAfter(port, "WriteFile", 3);
    Bytes data = Sequence(10);
    port.SendBytes(data.data(), 10);
    EXPECT_EQ(fake::Count("WriteFile"), 3);

    fake::Reset();
    // The reset clears the fake but not the port, whose Abort is still 1. It is tested before the
    // first write too.
    port.SendBytes(data.data(), 10);
    port.SendByte(1);
    EXPECT_EQ(fake::Count("WriteFile"), 0) << "Abort set on entry writes nothing";
}

// A write that fails returns at once: each is paused after, for the bound,
// so a device that has gone cannot make the loop spin.
TEST_F(SerialTest, FailingWriteCountsAsNothingTakenAndIsPausedAfter) {
    Open();
    CarrierUp(true);
    // Here -1 makes a write fail, where 0 would be a success that took nothing. Two failures give
    // two pauses of 1 ms, and the third write takes all four bytes.
    Device().takes = {-1, -1};
    Bytes data = Sequence(4);
    port.SendBytes(data.data(), 4);
    EXPECT_EQ(Device().written, data);
    EXPECT_EQ(fake::Count("WriteFile"), 3);
    EXPECT_EQ(fake::Arguments("Sleep", 0), (std::vector<std::uintptr_t>{1, 1}));
}

// ---- Buffered writes ---------------------------------------------------------------------

TEST_F(SerialTest, WriteOutWithTheCarrierOffGoesOnFromTheFirstUnsentByte) {
    Open();
    // SendBytes would drop the rest here. A write-out ignores the carrier's answer and keeps going
    // until the buffer is empty or Abort is set.
    CarrierUp(false);
    Bytes data = FillOutBuffer();
    // 100 of 128 bytes are taken, so the second write must start at byte 100 and carry 28.
    Device().takes = {100};
    port.UnbufferBytes();
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{128, 28}));
    auto writes = fake::Calls("WriteFile");
    EXPECT_EQ(writes[1].data, Bytes(data.begin() + 100, data.end()));
    EXPECT_EQ(Device().written, data);
    EXPECT_EQ(+port.OutCount, 0);
}

TEST_F(SerialTest, WriteOutNeverRepeatsATakenByte) {
    Open();
    Bytes data = FillOutBuffer();
    // Up and down in turns; the device takes a little each time.
    fake::OnCall([&](const fake::Call &call) {
        if (call.name == "GetCommModemStatus")
            Device().modemStatus ^= MS_RLSD_ON;
    });
    // These add up to 42 bytes in ten writes, four of them refused outright; the 86 that remain go
    // in the eleventh. Since all bytes in the buffer differ, one sent twice or skipped would break
    // the comparison.
    Device().takes = {1, 2, 3, 0, 5, 0, 0, 7, 11, 13};
    port.UnbufferBytes();
    EXPECT_EQ(Device().written, data);
    EXPECT_EQ(+port.OutCount, 0);
}

TEST_F(SerialTest, AbortEndsTheWriteOutAndKeepsTheRestAtTheFront) {
    Open();
    CarrierUp(true);
    Bytes data = FillOutBuffer();
    Device().takes = {30, 20};
    fake::AbortAfter(port, "WriteFile", 2);
    port.UnbufferBytes();
    EXPECT_EQ(fake::Count("WriteFile"), 2);
    // 30 + 20 bytes are gone, leaving 78. They must move to the front because the next write-out
    // starts at OutBuffer[0] and BufferByte appends at OutCount.
    ASSERT_EQ(+port.OutCount, 78);
    EXPECT_EQ(Bytes(port.OutBuffer, port.OutBuffer + 78), Bytes(data.begin() + 50, data.end()));

    port.Abort = 0;
    // Empties the device's record of written bytes, so the comparison below covers only the
    // resumed part.
    fake::Reset();
    port.UnbufferBytes();
    EXPECT_EQ(Device().written, Bytes(data.begin() + 50, data.end()));
    EXPECT_EQ(+port.OutCount, 0);
}

TEST_F(SerialTest, UnbufferBytesWithNothingHeldWritesNothing) {
    Open();
    port.UnbufferBytes();
    // Unlike SendBytes with a count of 0, no empty write is made.
    EXPECT_EQ(fake::Count("WriteFile"), 0);
}

TEST_F(SerialTest, BufferByteIntoAFullBufferWritesItOutWhenItCan) {
    Open();
    // Reaching 128 bytes calls for a write-out; under Abort it sends nothing, which is the way to
    // get a buffer that stays full.
    port.Abort = 1;
    Bytes data = Sequence(128);
    for (unsigned char byte : data)
        port.BufferByte(byte);
    ASSERT_EQ(+port.OutCount, 128);
    port.BufferByte(200); // still aborted: dropped
    EXPECT_EQ(+port.OutCount, 128);
    port.Abort = 0;
    // The full buffer goes out first, then 201 takes the first place. The dropped 200 appears in
    // neither.
    port.BufferByte(201);
    EXPECT_EQ(Device().written, data);
    EXPECT_EQ(+port.OutCount, 1);
    EXPECT_EQ(port.OutBuffer[0], 201);
}

TEST_F(SerialTest, DestroyingAnOpenPortClosesItWithoutWriting) {
    {
        TSerial other;
        ASSERT_EQ(other.Initialize(), 1);
        other.BufferByte('q');
        // Leaves only the destructor's own calls in the log. The buffered 'q' is lost, so a caller
        // who wants it sent has to call UnbufferBytes before the port goes.
        fake::Reset();
    }
    EXPECT_EQ(fake::Count("WriteFile"), 0);
    EXPECT_EQ(fake::Count("PurgeComm"), 0);
    EXPECT_EQ(fake::Count("CloseHandle"), 1);
}

// ---- A class of the application's own ----------------------------------------------------

class Watched : public TSerial {
public:
    // Answers from the member without asking the device, so a test decides the carrier and can
    // count how often the base class asks.
    unsigned short Carrier() override {
        ++carriers;
        return carrier;
    }
    // Counts the call and still does the real write-out; without the base call the buffer would
    // stay full.
    void UnbufferBytes() override {
        ++unbuffers;
        TSerial::UnbufferBytes();
    }
    int carriers = 0;
    int unbuffers = 0;
    unsigned short carrier = 1;
};

TEST_F(SerialTest, InheritedLoopsCallTheDerivedOperations) {
    Watched watched;
    ASSERT_EQ(watched.Initialize(), 1);
    fake::Reset();
    // Calls go through the base reference, so the counters move only if the inherited code reaches
    // the overrides by virtual dispatch.
    TCom &com = watched;

    Bytes data = Sequence(300);
    com.BufferBytes(data.data(), 300);
    // 300 bytes fill the 128-byte buffer twice and leave 44 held; the 84 added next bring it to
    // 128 again, for the third write-out.
    EXPECT_EQ(watched.unbuffers, 2);
    for (int i = 0; i < 84; ++i)
        com.BufferByte(0);
    EXPECT_EQ(watched.unbuffers, 3);

    // Three bytes go one at a time: two short writes each ask for the carrier, and the third write
    // finishes without asking. The write-outs before were taken whole and never asked.
    FileAt(device).takes = {1, 1};
    com.SendBytes(data.data(), 3);
    EXPECT_EQ(watched.carriers, 2);
    EXPECT_EQ(FileAt(device).written.size(), 256u + 128u + 3u);

    // A carrier of 2 is not "exactly 1": the direct write gives up.
    watched.carrier = 2;
    FileAt(device).takes = {0};
    com.SendByte('x');
    EXPECT_EQ(watched.carriers, 3);
    // Two write-outs from BufferBytes, one from the BufferByte loop, three writes for SendBytes
    // and the single refused one for SendByte.
    EXPECT_EQ(fake::Count("WriteFile"), 2 + 1 + 3 + 1);
}

TEST_F(SerialTest, DerivedCarrierCanAbortTheWriteOut) {
    class Aborting : public TSerial {
    public:
        unsigned short Carrier() override {
            // Runs in the middle of the write-out, after a short write. The 0 returned would not
            // stop a buffered write; setting Abort does, so the loop must test it again after
            // asking for the carrier.
            Abort = 1;
            return 0;
        }
    } aborting;
    ASSERT_EQ(aborting.Initialize(), 1);
    fake::Reset();
    FileAt(device).takes = {10};
    Bytes data = Sequence(128);
    aborting.BufferBytes(data.data(), 128);
    EXPECT_EQ(fake::Count("WriteFile"), 1);
    // Ten of 128 bytes went out. The rest has moved to the front, and since the sequence starts at
    // 0, its first byte is 10.
    EXPECT_EQ(+aborting.OutCount, 118);
    EXPECT_EQ(aborting.OutBuffer[0], 10);
}

} // namespace
