// Serial devices: CreateFileA and the Comm* calls over termios.
//
// A device is opened exclusively and put into raw mode, so bytes pass
// unchanged; what it was like before is put back when it is closed
// (lines.cpp). Settings termios cannot hold are kept in the device's entry
// of the line table and reported back as they were set.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "platform/posix/lines.h"
#include "platform/posix/speed.h"

namespace platform {
namespace {

// ---- Opening ------------------------------------------------------------------

constexpr std::size_t kNameBytes = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// COMn (any case, n from 1) names /dev/ttyS(n-1); anything else is a path.
// Reads at most 16 bytes of name, terminated or not.
bool DevicePath(const char *name, char *path, std::size_t size) {
    std::size_t length = strnlen(name, kNameBytes);
    if (length == 0)
        return false;
    bool com = length > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' &&
               (name[2] | 0x20) == 'm';
    unsigned long long n = 0;
    for (std::size_t i = 3; com && i < length; ++i) {
        com = IsDigit(name[i]);
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (com && n >= 1) {
        std::size_t written = 0;
        char digits[kNameBytes];
        for (unsigned long long k = n - 1;; k /= 10) {
            digits[written++] = static_cast<char>('0' + k % 10);
            if (k < 10)
                break;
        }
        const char prefix[] = "/dev/ttyS";
        std::memcpy(path, prefix, sizeof prefix - 1);
        for (std::size_t i = 0; i < written; ++i)
            path[sizeof prefix - 1 + i] = digits[written - 1 - i];
        path[sizeof prefix - 1 + written] = '\0';
        return true;
    }
    if (length >= size)
        return false;
    std::memcpy(path, name, length);
    path[length] = '\0';
    return true;
}

int OpenFlags(DWORD access) {
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    int mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    return mode | O_NOCTTY | O_CLOEXEC;
}

int Ioctl(int fd, unsigned long request, void *argument) {
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Without sharing, a second open of the device must fail while we hold it.
// TIOCEXCL alone does not stop a privileged process; the lock does.
bool TakeExclusive(int fd, bool tty, bool *wasExclusive) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return false;
    if (!tty)
        return true;
    int exclusive = 0;
    *wasExclusive = Ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    return Ioctl(fd, TIOCEXCL, nullptr) == 0;
}

// The DTR and RTS controls as the line shows them; a line without modem
// lines (a pseudo-terminal) counts as having both raised, as an open does.
void ReadLineControls(int fd, DCB &kept) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    Ioctl(fd, TIOCMGET, &lines);
    kept.fDtrControl = (lines & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    kept.fRtsControl = (lines & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

// Saves the device as found, then makes it raw: no echo, no line editing, no
// translation of CR or NL, 8 bits through. CLOCAL keeps a carrier drop from
// hanging the line up under us (Carrier reports the line instead).
bool StartLine(int fd, Line &line) {
    if (tcgetattr(fd, &line.original) != 0 || !ReadSpeed(fd, &line.originalBaud))
        return false;
    termios raw = line.original;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!ApplyLine(fd, raw, line.originalBaud))
        return false;
    std::memset(&line.timeouts, 0, sizeof line.timeouts);
    std::memset(&line.kept, 0, sizeof line.kept);
    line.kept.DCBlength = sizeof line.kept;
    ReadLineControls(fd, line.kept);
    return true;
}

int OpenDevice(const char *path, DWORD access, bool exclusive) {
    int fd;
    // Non-blocking, so that opening a modem line never waits for its carrier.
    do {
        fd = open(path, OpenFlags(access) | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    int flags = fcntl(fd, F_GETFL);
    bool tty = isatty(fd) == 1;
    bool wasExclusive = false;
    Line *line = nullptr;
    bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
              (!exclusive || TakeExclusive(fd, tty, &wasExclusive));
    if (ok && tty) {
        line = ClaimLine(fd);
        ok = line != nullptr;
        if (ok) {
            line->wasExclusive = wasExclusive;
            ok = StartLine(fd, *line);
        }
    }
    if (ok)
        return fd;
    if (line != nullptr)
        line->fd.store(-1, std::memory_order_release);
    if (tty && exclusive && !wasExclusive)
        Ioctl(fd, TIOCNXCL, nullptr);
    close(fd);
    return -1;
}

// ---- Line settings --------------------------------------------------------------

tcflag_t SizeFlag(BYTE bits) {
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

BYTE SizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

tcflag_t ParityFlags(BYTE parity) {
    switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | PARODD | CMSPAR;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
    }
}

BYTE ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0)
        return NOPARITY;
    bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0)
        return odd ? MARKPARITY : SPACEPARITY;
    return odd ? ODDPARITY : EVENPARITY;
}

// The bits of c_cflag a DCB sets, compared after applying it: tcsetattr
// succeeds when the driver took any part of a change.
constexpr tcflag_t kFraming = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// What the line can carry, as the serial hardware allows it: 1.5 stop bits
// only with 5 data bits, 2 only with 6 to 8; no zero speed (it would hang
// the line up); DTR and RTS switched on or off (handshaking on them is not
// there on POSIX).
bool Representable(const DCB &dcb) {
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY)
        return false;
    if (dcb.StopBits == ONE5STOPBITS ? dcb.ByteSize != 5
        : dcb.StopBits == TWOSTOPBITS ? dcb.ByteSize == 5
                                      : dcb.StopBits != ONESTOPBIT)
        return false;
    return dcb.fDtrControl <= DTR_CONTROL_ENABLE && dcb.fRtsControl <= RTS_CONTROL_ENABLE;
}

termios SettingsFor(termios line, const DCB &dcb) {
    line.c_cflag &= ~kFraming;
    line.c_cflag |= SizeFlag(dcb.ByteSize) | ParityFlags(dcb.Parity);
    if (dcb.StopBits != ONESTOPBIT)
        line.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow)
        line.c_cflag |= CRTSCTS;
    line.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (dcb.fParity)
        line.c_iflag |= INPCK;
    if (dcb.fOutX)
        line.c_iflag |= IXON;
    if (dcb.fInX)
        line.c_iflag |= IXOFF;
    line.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    line.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    return line;
}

// A driver rounds a speed to what its clock divides into; a UART copes with
// 3 % off. Further off, it ran at something else (or the rate was absurd).
bool SpeedClose(unsigned asked, unsigned got) {
    unsigned long long diff = asked > got ? asked - got : got - asked;
    return diff * 100 <= static_cast<unsigned long long>(asked) * 3;
}

bool Took(int fd, const termios &wanted, unsigned baud) {
    termios now;
    unsigned speed = 0;
    return tcgetattr(fd, &now) == 0 && (now.c_cflag & kFraming) == (wanted.c_cflag & kFraming) &&
           ReadSpeed(fd, &speed) && SpeedClose(baud, speed);
}

// Applying line settings may reset DTR and RTS, so they are set after.
// A line without modem lines (a pseudo-terminal) refuses: not a failure of
// the settings.
void SetLineControls(int fd, const DCB &dcb) {
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    Ioctl(fd, dcb.fDtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr);
    Ioctl(fd, dcb.fRtsControl == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &rts);
}

// ---- Read time-outs ---------------------------------------------------------------

cc_t Tenths(DWORD milliseconds) {
    DWORD tenths = milliseconds / 100 + (milliseconds % 100 != 0 ? 1 : 0);
    return static_cast<cc_t>(tenths == 0 ? 1 : tenths > 255 ? 255 : tenths);
}

// VMIN and VTIME for the read time-outs, as near as tenths of a second go:
//   interval MAXDWORD, totals 0          return at once with what has arrived
//   interval MAXDWORD, multiplier MAXDWORD, constant c
//                                        what has arrived, else wait up to c
//   a total time-out                     wait up to the constant for a byte
//   an interval only                     wait for a byte, then up to the interval
//   nothing                              wait for a byte
void ReadTiming(const COMMTIMEOUTS &t, cc_t *vmin, cc_t *vtime) {
    bool totals = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
    if (t.ReadIntervalTimeout == MAXDWORD && !totals) {
        *vmin = 0;
        *vtime = 0;
    } else if (totals) {
        *vmin = 0;
        *vtime = Tenths(t.ReadTotalTimeoutConstant);
    } else {
        *vmin = 1;
        *vtime = t.ReadIntervalTimeout == 0 ? 0 : Tenths(t.ReadIntervalTimeout);
    }
}

} // namespace

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *,
                   DWORD disposition, DWORD, HANDLE) {
    char path[kNameBytes + 8];
    if (name == nullptr || disposition != OPEN_EXISTING || !DevicePath(name, path, sizeof path))
        return INVALID_HANDLE_VALUE;
    int fd = OpenDevice(path, access, share == 0);
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

BOOL GetCommState(HANDLE file, DCB *dcb) {
    int fd = FdOf(file);
    Line *line = FindLine(fd);
    termios now;
    unsigned baud = 0;
    if (line == nullptr || tcgetattr(fd, &now) != 0 || !ReadSpeed(fd, &baud))
        return FALSE;
    *dcb = line->kept;
    dcb->DCBlength = sizeof *dcb;
    dcb->BaudRate = baud;
    dcb->ByteSize = SizeOf(now.c_cflag);
    dcb->Parity = ParityOf(now.c_cflag);
    dcb->StopBits = (now.c_cflag & CSTOPB) == 0 ? ONESTOPBIT
                    : dcb->ByteSize == 5        ? ONE5STOPBITS
                                                : TWOSTOPBITS;
    dcb->fBinary = 1;
    dcb->fParity = (now.c_iflag & INPCK) != 0;
    dcb->fOutxCtsFlow = (now.c_cflag & CRTSCTS) != 0;
    dcb->fOutX = (now.c_iflag & IXON) != 0;
    dcb->fInX = (now.c_iflag & IXOFF) != 0;
    dcb->XonChar = static_cast<char>(now.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(now.c_cc[VSTOP]);
    return TRUE;
}

// All or nothing: a DCB the line cannot carry, or one the driver takes only
// in part, leaves the device as it was and fails.
BOOL SetCommState(HANDLE file, DCB *dcb) {
    int fd = FdOf(file);
    Line *line = FindLine(fd);
    termios before;
    unsigned beforeBaud = 0;
    if (line == nullptr || !Representable(*dcb) || tcgetattr(fd, &before) != 0 ||
        !ReadSpeed(fd, &beforeBaud))
        return FALSE;
    termios wanted = SettingsFor(before, *dcb);
    if (!ApplyLine(fd, wanted, dcb->BaudRate) || !Took(fd, wanted, dcb->BaudRate)) {
        ApplyLine(fd, before, beforeBaud);
        return FALSE;
    }
    SetLineControls(fd, *dcb);
    line->kept = *dcb;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts) {
    Line *line = FindLine(FdOf(file));
    if (line == nullptr)
        return FALSE;
    *timeouts = line->timeouts;
    return TRUE;
}

// The read time-outs become VMIN and VTIME. The write time-outs are kept and
// reported back only: a write waits until the driver has taken its bytes.
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts) {
    int fd = FdOf(file);
    Line *line = FindLine(fd);
    termios now;
    if (line == nullptr || tcgetattr(fd, &now) != 0)
        return FALSE;
    ReadTiming(*timeouts, &now.c_cc[VMIN], &now.c_cc[VTIME]);
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, &now);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return FALSE;
    line->timeouts = *timeouts;
    return TRUE;
}

// A pseudo-terminal has no modem lines: the call fails there, and the
// carrier reads as off.
BOOL GetCommModemStatus(HANDLE file, DWORD *status) {
    *status = 0;
    int lines = 0;
    if (Ioctl(FdOf(file), TIOCMGET, &lines) != 0)
        return FALSE;
    if (lines & TIOCM_CTS)
        *status |= MS_CTS_ON;
    if (lines & TIOCM_DSR)
        *status |= MS_DSR_ON;
    if (lines & TIOCM_RNG)
        *status |= MS_RING_ON;
    if (lines & TIOCM_CD)
        *status |= MS_RLSD_ON;
    return TRUE;
}

// Writes and reads are synchronous here, so there is nothing in flight for
// PURGE_TXABORT or PURGE_RXABORT to cancel.
BOOL PurgeComm(HANDLE file, DWORD flags) {
    bool in = (flags & PURGE_RXCLEAR) != 0;
    bool out = (flags & PURGE_TXCLEAR) != 0;
    if (!in && !out)
        return TRUE;
    return tcflush(FdOf(file), in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH) == 0 ? TRUE : FALSE;
}

} // namespace platform
