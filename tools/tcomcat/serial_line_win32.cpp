// A serial line's settings on Windows, through the device's DCB.
#include "serial_line.h"

#include <cstddef>
#include <windows.h>

namespace tcomcat {

namespace {

// The DCB's code of each setting, in the order of the setting's enum. A code
// that is none of these reads as the first.
constexpr BYTE kParityCodes[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
constexpr BYTE kStopCodes[] = {ONESTOPBIT, TWOSTOPBITS, ONE5STOPBITS};

template <class Setting, std::size_t N>
BYTE CodeOf(const BYTE (&codes)[N], Setting setting) {
    return codes[static_cast<std::size_t>(setting)];
}

template <class Setting, std::size_t N>
Setting SettingOf(const BYTE (&codes)[N], BYTE code) {
    for (std::size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return static_cast<Setting>(i);
    return static_cast<Setting>(0);
}

bool ReadState(HANDLE device, DCB &dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(device, &dcb) != 0;
}

} // namespace

struct SerialLine::Saved {
    bool held = false;
    DCB dcb{};
};

SerialLine::SerialLine() : saved_(std::make_unique<Saved>()) {}

SerialLine::~SerialLine() {
    if (saved_->held && Handle != INVALID_HANDLE_VALUE) {
        if (breakOn_)
            ClearCommBreak(Handle);
        SetCommState(Handle, &saved_->dcb);
    }
}

// A COM port is opened by one handle at a time: this one is closed before
// the port opens the device.
void SerialLine::Save(const std::string &device) {
    HANDLE probe = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return;
    saved_->held = ReadState(probe, saved_->dcb);
    CloseHandle(probe);
}

std::string SerialLine::Apply(const LineState &settings) {
    DCB dcb;
    if (ReadState(Handle, dcb)) {
        dcb.BaudRate = settings.baud;
        dcb.ByteSize = settings.dataBits;
        dcb.Parity = CodeOf(kParityCodes, settings.parity);
        dcb.StopBits = CodeOf(kStopCodes, settings.stopBits);
        // DSR holds output only when a port asks for it; tcomcat never does.
        dcb.fOutxDsrFlow = 0;
        dcb.fOutxCtsFlow = settings.outbound == Flow::Hardware;
        dcb.fOutX = settings.outbound == Flow::XonXoff;
        dcb.fInX = settings.inbound == Flow::XonXoff;
        dcb.fRtsControl = settings.inbound == Flow::Hardware ? RTS_CONTROL_HANDSHAKE
                          : settings.rts                     ? RTS_CONTROL_ENABLE
                                                             : RTS_CONTROL_DISABLE;
        dcb.fDtrControl = settings.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        SetCommState(Handle, &dcb);
    }
    if (settings.breakOn != breakOn_)
        settings.breakOn ? SetCommBreak(Handle) : ClearCommBreak(Handle);
    breakOn_ = settings.breakOn;
    return Untaken(settings, Held());
}

LineState SerialLine::Held() {
    LineState held;
    DCB dcb;
    if (ReadState(Handle, dcb)) {
        held.baud = dcb.BaudRate;
        held.dataBits = dcb.ByteSize;
        // Named in full: the port's fields Parity and StopBits hide the types here.
        held.parity = SettingOf<tcomcat::Parity>(kParityCodes, dcb.Parity);
        held.stopBits = SettingOf<tcomcat::StopBits>(kStopCodes, dcb.StopBits);
        held.outbound = dcb.fOutxCtsFlow ? Flow::Hardware : dcb.fOutX ? Flow::XonXoff : Flow::None;
        held.inbound = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? Flow::Hardware
                       : dcb.fInX                               ? Flow::XonXoff
                                                                : Flow::None;
        held.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
        held.rts = dcb.fRtsControl != RTS_CONTROL_DISABLE;
    }
    held.breakOn = breakOn_;
    return held;
}

// Windows names a port COMn or \\.\COMn: there is no longer name to resolve.
std::string SerialLine::ShortName(const std::string &) { return {}; }

bool SerialLine::ReadModemInputs(ModemInputs &inputs) {
    DWORD status = 0;
    if (!GetCommModemStatus(Handle, &status))
        return false;
    inputs = {(status & MS_RLSD_ON) != 0, (status & MS_RING_ON) != 0, (status & MS_DSR_ON) != 0,
              (status & MS_CTS_ON) != 0};
    return true;
}

bool SerialLine::TakeLineErrors(LineErrors &errors) {
    DWORD flags = 0;
    if (!ClearCommError(Handle, &flags, nullptr))
        return false;
    errors = {(flags & CE_BREAK) != 0, (flags & CE_FRAME) != 0, (flags & CE_RXPARITY) != 0,
              (flags & (CE_OVERRUN | CE_RXOVER)) != 0};
    return true;
}

} // namespace tcomcat
