// TSerial: a serial device read in blocks of up to 2048 bytes.
//
// Initialize sets the read time-outs so that a ReadFile returns at once with
// what has arrived, and when nothing has, waits in the driver for a first
// byte, at most port::kWaitMilliseconds. The operations that must deliver a
// byte repeat such reads until data comes or Abort is set; BytesReady reads
// only what ClearCommError says has come, so it never waits.
#include "tcom/serial.h"

#include <cstring>

#include "platform/platform.h"
#include "port/rules.h"
#include "port/waits.h"

using namespace platform;

namespace {

// Reads the device's DCB, lets `change` edit it and writes it back. A device
// whose state cannot be read is left untouched: writing back a DCB it never
// filled in would set garbage.
template <class Change>
void ChangeState(HANDLE handle, Change change) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return;
    change(dcb);
    SetCommState(handle, &dcb);
}

BYTE ParityFromLetter(unsigned char letter, BYTE current) {
    switch (letter) {
    case 'N': return NOPARITY;
    case 'E': return EVENPARITY;
    case 'O': return ODDPARITY;
    case 'M': return MARKPARITY;
    default: return current;
    }
}

} // namespace

TSerial::TSerial()
    : PortName{"COM2"}, BaudRate(19200), DataBits(8), StopBits(1), Parity('N'), Handle(INVALID_HANDLE_VALUE) {
    Abort = 0;
    InCount = 0;
    OutCount = 0;
}

TSerial::~TSerial() {
    if (Handle != INVALID_HANDLE_VALUE)
        CloseHandle(Handle);
}

unsigned short TSerial::Initialize() {
    // Reopening must not leak the device we hold; and since devices open
    // exclusively, the same name could not be opened while we hold it.
    if (Handle != INVALID_HANDLE_VALUE) {
        CloseHandle(Handle);
        Handle = INVALID_HANDLE_VALUE;
    }
    // PortName need not be terminated: hand the system a terminated copy.
    char name[sizeof PortName + 1];
    std::memcpy(name, PortName, sizeof PortName);
    name[sizeof PortName] = '\0';

    Handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return 0;

    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    if (GetCommTimeouts(Handle, &timeouts)) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = port::kWaitMilliseconds;
        SetCommTimeouts(Handle, &timeouts);
    }
    SetParameters(BaudRate, DataBits, Parity, StopBits);
    return 1;
}

void TSerial::SetParameters(unsigned long baudRate, unsigned short dataBits, unsigned char parity,
                            unsigned short stopBits) {
    if (Handle == INVALID_HANDLE_VALUE)
        return;
    ChangeState(Handle, [&](DCB &dcb) {
        dcb.BaudRate = static_cast<DWORD>(baudRate);
        dcb.ByteSize = static_cast<BYTE>(dataBits);
        dcb.Parity = ParityFromLetter(parity, dcb.Parity);
        if (stopBits == 1)
            dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fOutxCtsFlow = 1;
        dcb.fOutxDsrFlow = 1;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    });
}

void TSerial::SetDTR(unsigned short value) {
    if (Handle == INVALID_HANDLE_VALUE)
        return;
    ChangeState(Handle, [value](DCB &dcb) { dcb.fDtrControl = value == 1 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE; });
}

void TSerial::SetRTS(unsigned short value) {
    if (Handle == INVALID_HANDLE_VALUE)
        return;
    ChangeState(Handle, [value](DCB &dcb) { dcb.fRtsControl = value == 1 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE; });
}

namespace {

// One read of whatever the device holds, up to a whole InBuffer, waiting for
// a first byte as the time-outs say. `failed`: the read failed.
unsigned short Fetch(TSerial &port, bool &failed) {
    DWORD got = 0;
    failed = !ReadFile(port.Handle, port.InBuffer, sizeof port.InBuffer, &got, nullptr);
    return static_cast<unsigned short>(got > sizeof port.InBuffer ? 0 : got);
}

// A device that fails at once (unplugged, or the far side of a
// pseudo-terminal gone) would make a loop of reads or writes spin: after a
// failed call the loop sleeps the bound instead.
void PauseAfterFailure(bool failed) {
    if (failed)
        Sleep(port::kWaitMilliseconds);
}

// The waiting read of ReadByte and ReadBytes: reads, each waiting in the
// driver for a first byte, until one delivers or Abort is set. The first
// read is made even under Abort. Kept out of line: inlined, its stack frame
// would be built on every ReadByte, also for the bytes already held.
[[gnu::noinline]] void Refill(TSerial &port) {
    if (port.InCount != 0)
        return;
    unsigned short got;
    bool failed;
    do {
        got = Fetch(port, failed);
        if (got == 0)
            PauseAfterFailure(failed);
    } while (got == 0 && !tcom::AbortRaised(port));
    port.InCount = got;
    port.InNext = port.InBuffer;
}

// Whether ReadByte and ReadBytes have a byte to hand out, after the waiting
// read when none was held. Inline: ReadByte is called once per byte, and a
// byte already held is handed out without entering the refill.
inline bool HoldsInput(TSerial &port) {
    if (port.Handle == INVALID_HANDLE_VALUE)
        return false;
    if (port.InCount == 0)
        Refill(port);
    return port.InCount != 0;
}

// The serial policy of the write loop. A write that left bytes has already
// waited in the driver, for room or for the device's write time-outs, so the
// next one follows at once; only a failed write is followed by a pause. Abort
// or a carrier that is not exactly 1 (as a derived class may answer) ends it.
struct DeviceLink {
    TSerial &port;
    bool failed = false;

    port::Written Write(const unsigned char *data, unsigned short count) {
        DWORD taken = 0;
        failed = !WriteFile(port.Handle, data, count, &taken, nullptr);
        return {static_cast<unsigned short>(taken > count ? count : taken), false};
    }
    void WaitForRoom(const port::Written &) { PauseAfterFailure(failed); }
    bool GoOn(const port::Written &) { return !tcom::AbortRaised(port) && port.Carrier() == 1; }
};

// The direct write of SendByte and SendBytes: what is left when the loop ends
// is dropped.
void WriteDirect(TSerial &port, const unsigned char *data, unsigned short count) {
    if (port.Handle == INVALID_HANDLE_VALUE || tcom::AbortRaised(port))
        return;
    DeviceLink link{port};
    port::WriteLoop(link, data, count);
}

} // namespace

// Reads only when the driver holds bytes, so the read returns at once. A
// device whose queue cannot be asked about is read as it is (it was opened
// without comm time-outs, and its reads return as it lets them).
unsigned short TSerial::BytesReady() {
    if (Handle == INVALID_HANDLE_VALUE)
        return 0;
    if (InCount != 0)
        return 1;
    COMSTAT queues;
    DWORD errors = 0;
    if (ClearCommError(Handle, &errors, &queues) && queues.cbInQue == 0)
        return 0;
    bool failed;
    unsigned short got = Fetch(*this, failed);
    if (got == 0)
        return 0;
    InCount = got;
    InNext = InBuffer;
    return 1;
}

unsigned char TSerial::ReadByte() {
    if (!HoldsInput(*this))
        return 0;
    --InCount;
    return *InNext++;
}

unsigned short TSerial::ReadBytes(unsigned char *destination, unsigned short max) {
    if (!HoldsInput(*this))
        return 0;
    unsigned short n = port::HandOut(*this, InNext, destination, max);
    InNext += n;
    return n;
}

unsigned short TSerial::Carrier() {
    DWORD status = 0;
    if (Handle != INVALID_HANDLE_VALUE && !tcom::AbortRaised(*this))
        GetCommModemStatus(Handle, &status);
    return (status & MS_RLSD_ON) != 0 ? 1 : 0;
}

void TSerial::ClearOutbound() {
    if (Handle == INVALID_HANDLE_VALUE)
        return;
    OutCount = 0;
    PurgeComm(Handle, PURGE_TXCLEAR);
}

void TSerial::ClearInbound() {
    if (Handle == INVALID_HANDLE_VALUE)
        return;
    InCount = 0;
    PurgeComm(Handle, PURGE_RXCLEAR);
}

void TSerial::SendByte(unsigned char byte) { WriteDirect(*this, &byte, 1); }

void TSerial::SendBytes(unsigned char *data, unsigned short count) { WriteDirect(*this, data, count); }

// Writes OutBuffer out, never repeating a byte the device took. A carrier that
// is down ends only the current pass: the unsent bytes move to the front and
// the write-out starts over, until the buffer is empty or Abort is set.
void TSerial::UnbufferBytes() {
    while (Handle != INVALID_HANDLE_VALUE && !tcom::AbortRaised(*this) && OutCount != 0) {
        DeviceLink link{*this};
        port::KeepUnsent(*this, port::WriteLoop(link, OutBuffer, OutCount));
    }
}

void TSerial::BufferByte(unsigned char byte) { port::AppendByte(*this, byte); }

void TSerial::BufferBytes(unsigned char *data, unsigned short count) { port::AppendBytes(*this, data, count); }
