// A serial line's settings on POSIX, through termios and the modem-line
// calls on the device's descriptor.
#include "serial_line.h"

#include <climits>
#include <cstdlib>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "serial_speed.h"

namespace tcomcat {

namespace {

using platform::FdOf;

unsigned char SizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// Mark and space are parity bits that never change: CMSPAR with PARODD
// sends a 1, without it a 0.
Parity ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0)
        return Parity::None;
    bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0)
        return odd ? Parity::Mark : Parity::Space;
    return odd ? Parity::Odd : Parity::Even;
}

// The stop bits and the flow control, which the port does not set. termios
// has one switch for RTS/CTS both ways: it is on when either way asks for it.
termios WithSettings(termios line, const LineState &settings) {
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    // With 5 data bits the UART sends 1.5 stop bits for CSTOPB.
    if (settings.stopBits != StopBits::One)
        line.c_cflag |= CSTOPB;
    if (settings.outbound == Flow::Hardware || settings.inbound == Flow::Hardware)
        line.c_cflag |= CRTSCTS;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (settings.outbound == Flow::XonXoff)
        line.c_iflag |= IXON;
    if (settings.inbound == Flow::XonXoff)
        line.c_iflag |= IXOFF;
    return line;
}

Flow FlowOf(const termios &line, tcflag_t xonFlag) {
    if ((line.c_cflag & CRTSCTS) != 0)
        return Flow::Hardware;
    return (line.c_iflag & xonFlag) != 0 ? Flow::XonXoff : Flow::None;
}

void SetModemLine(int fd, int line, bool on) { ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line); }

} // namespace

// The port itself puts back the settings and modem lines it found when it
// closes the device; only a break we started is ours to end.
// The device's error counts at the last TakeLineErrors.
struct SerialLine::Saved {
    bool counted = false;
    serial_icounter_struct counts{};
};

SerialLine::SerialLine() : saved_(std::make_unique<Saved>()) {}

SerialLine::~SerialLine() {
    if (breakOn_ && Handle != platform::HandleOf(-1))
        ioctl(FdOf(Handle), TIOCCBRK);
}

void SerialLine::Save(const std::string &) {}

std::string SerialLine::Apply(const LineState &settings) {
    int fd = FdOf(Handle);
    // The port sets any speed the driver takes, the data bits and the parity
    // (a letter it does not know leaves the parity as it is).
    SetParameters(settings.baud, settings.dataBits, static_cast<unsigned char>(ParityLetter(settings.parity)), 1);
    termios line;
    if (tcgetattr(fd, &line) == 0) {
        termios wanted = WithSettings(line, settings);
        tcsetattr(fd, TCSANOW, &wanted);
    }
    SetModemLine(fd, TIOCM_DTR, settings.dtr);
    // With RTS/CTS on, RTS belongs to the driver.
    if (settings.inbound != Flow::Hardware && settings.outbound != Flow::Hardware)
        SetModemLine(fd, TIOCM_RTS, settings.rts);
    if (settings.breakOn != breakOn_)
        ioctl(fd, settings.breakOn ? TIOCSBRK : TIOCCBRK);
    breakOn_ = settings.breakOn;
    return Untaken(settings, Held());
}

LineState SerialLine::Held() {
    int fd = FdOf(Handle);
    LineState held;
    termios line;
    if (tcgetattr(fd, &line) == 0) {
        held.dataBits = SizeOf(line.c_cflag);
        held.parity = ParityOf(line.c_cflag);
        if ((line.c_cflag & CSTOPB) != 0)
            held.stopBits = held.dataBits == 5 ? StopBits::OneAndHalf : StopBits::Two;
        held.outbound = FlowOf(line, IXON);
        held.inbound = FlowOf(line, IXOFF);
    }
    ReadBaud(fd, held.baud);
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        held.dtr = (lines & TIOCM_DTR) != 0;
        held.rts = (lines & TIOCM_RTS) != 0;
    }
    held.breakOn = breakOn_;
    return held;
}

bool SerialLine::ReadModemInputs(ModemInputs &inputs) {
    int lines = 0;
    if (ioctl(FdOf(Handle), TIOCMGET, &lines) != 0)
        return false;
    inputs = {(lines & TIOCM_CAR) != 0, (lines & TIOCM_RNG) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_CTS) != 0};
    return true;
}

bool SerialLine::TakeLineErrors(LineErrors &errors) {
    serial_icounter_struct now{};
    if (ioctl(FdOf(Handle), TIOCGICOUNT, &now) != 0)
        return false;
    const serial_icounter_struct &was = saved_->counts;
    errors = {};
    if (saved_->counted)
        errors = {now.brk != was.brk, now.frame != was.frame, now.parity != was.parity,
                  now.overrun != was.overrun || now.buf_overrun != was.buf_overrun};
    saved_->counts = now;
    saved_->counted = true;
    return true;
}

std::string SerialLine::ShortName(const std::string &device) {
    char resolved[PATH_MAX];
    if (realpath(device.c_str(), resolved) == nullptr)
        return {};
    std::string name = resolved;
    return name.size() <= sizeof(TSerial::PortName) ? name : std::string();
}

} // namespace tcomcat
