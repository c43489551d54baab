// Serial devices: CreateFileA and the Comm* calls over termios.
//
// Only a terminal opens. It is opened exclusively and put into raw mode, so
// bytes pass unchanged; its settings, speeds and DTR and RTS as they were
// found are put back when the process that opened it closes it (lines.cpp).
// Settings termios cannot hold are kept in the device's entry of the line
// table and reported back as they were set.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/dcb.h"
#include "platform/posix/device_names.h"
#include "platform/posix/handles.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/lines.h"

namespace platform {
namespace {

// ---- Opening ------------------------------------------------------------------

int OpenFlags(DWORD access) {
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    int mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    return mode | O_NOCTTY | O_CLOEXEC;
}

// TIOCEXCL keeps others from opening the device while we hold it, but a
// privileged process opens it all the same: a line someone else already made
// exclusive is in use, and refused here.
bool MakeExclusive(int fd, Line &line) {
    int already = 0;
    line.madeExclusive = false;
    if (ioctl(fd, TIOCGEXCL, &already) == 0 && already != 0) {
        errno = EBUSY;
        return false;
    }
    line.madeExclusive = ioctl(fd, TIOCEXCL, nullptr) == 0;
    return line.madeExclusive;
}

// The DTR and RTS controls as the line showed them at open.
void KeepLineControls(Line &line) {
    line.kept.fDtrControl = (line.originalControls & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    line.kept.fRtsControl = (line.originalControls & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

// Saves the device as found, then makes it raw: no echo, no line editing, no
// translation of CR or NL, 8 bits through. CLOCAL keeps a carrier drop from
// hanging the line up under us (Carrier reports the line instead).
bool StartLine(int fd, Line &line) {
    if (tcgetattr(fd, &line.original) != 0 || !ReadSpeeds(fd, &line.originalSpeeds))
        return false;
    // A line without modem lines (a pseudo-terminal) counts as having both
    // raised, as an open does.
    line.hasControlLines = ReadControlLines(fd, &line.originalControls);
    if (!line.hasControlLines)
        line.originalControls = TIOCM_DTR | TIOCM_RTS;
    termios raw = line.original;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!ApplyLine(fd, raw, line.originalSpeeds))
        return false;
    std::memset(&line.timeouts, 0, sizeof line.timeouts);
    std::memset(&line.kept, 0, sizeof line.kept);
    line.kept.DCBlength = sizeof line.kept;
    KeepLineControls(line);
    return true;
}

// A failed open leaves the device as it was, no descriptor behind, and errno
// telling why.
int Abandon(int fd, Line *line) {
    int reason = errno;
    if (line != nullptr) {
        if (line->madeExclusive)
            ioctl(fd, TIOCNXCL, nullptr);
        line->owner.store(0, std::memory_order_release);
    }
    close(fd);
    errno = reason;
    return -1;
}

// Only a terminal can be a serial line. What is no character device is
// refused before it is opened: opening a FIFO would release a writer waiting
// for a reader, and its reads would block for good. A character device that
// is no terminal (/dev/null) shows only once open.
bool MayBeALine(const char *path) {
    struct stat found;
    if (stat(path, &found) != 0)
        return false;
    if (!S_ISCHR(found.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    return true;
}

// Without sharing, a second open of the device fails while we hold it: the
// lock and TIOCEXCL come before anything touches the device's settings.
int OpenDevice(const char *path, DWORD access, bool exclusive) {
    if (!MayBeALine(path))
        return -1;
    int fd;
    // Non-blocking, so that opening a modem line never waits for its carrier.
    do {
        fd = open(path, OpenFlags(access) | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (isatty(fd) != 1)
        return Abandon(fd, nullptr);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Abandon(fd, nullptr);
    // Another holder's lock says the line is in use, as TIOCEXCL's refusal does.
    if (exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        return Abandon(fd, nullptr);
    }
    Line *line = ClaimLine(fd);
    if (line == nullptr)
        return Abandon(fd, nullptr);
    line->madeExclusive = false;
    if ((exclusive && !MakeExclusive(fd, *line)) || !StartLine(fd, *line))
        return Abandon(fd, line);
    return fd;
}

// ---- Line settings --------------------------------------------------------------

// A driver rounds a speed to what its clock divides into; a UART copes with
// 3 % off. Further off, it ran at something else (or the rate was absurd).
bool SpeedClose(unsigned asked, unsigned got) {
    unsigned long long diff = asked > got ? asked - got : got - asked;
    return diff * 100 <= static_cast<unsigned long long>(asked) * 3;
}

bool Took(int fd, const termios &wanted, unsigned baud) {
    termios now;
    LineSpeeds speeds{};
    return tcgetattr(fd, &now) == 0 && (now.c_cflag & kFraming) == (wanted.c_cflag & kFraming) &&
           ReadSpeeds(fd, &speeds) && SpeedClose(baud, speeds.input) && SpeedClose(baud, speeds.output);
}

int ControlLinesOf(const DCB &dcb) {
    return (dcb.fDtrControl == DTR_CONTROL_ENABLE ? TIOCM_DTR : 0) |
           (dcb.fRtsControl == RTS_CONTROL_ENABLE ? TIOCM_RTS : 0);
}

} // namespace

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *, DWORD disposition, DWORD,
                   HANDLE) {
    char path[kPathBytes];
    if (name == nullptr || disposition != OPEN_EXISTING) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    // An empty name, as open("") answers it.
    if (!DevicePath(name, path)) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    int fd = OpenDevice(path, access, share == 0);
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

BOOL GetCommState(HANDLE file, DCB *dcb) {
    int fd = FdOf(file);
    Line *line = FindLine(fd);
    termios now;
    LineSpeeds speeds{};
    if (line == nullptr || tcgetattr(fd, &now) != 0 || !ReadSpeeds(fd, &speeds))
        return FALSE;
    *dcb = line->kept;
    dcb->DCBlength = sizeof *dcb;
    dcb->BaudRate = speeds.output;
    ReadSettings(now, *dcb);
    return TRUE;
}

// All or nothing: a DCB the line cannot carry, or one the driver takes only
// in part, leaves the device as it was and fails. Applying line settings may
// reset DTR and RTS, so they are set after.
BOOL SetCommState(HANDLE file, DCB *dcb) {
    int fd = FdOf(file);
    Line *line = FindLine(fd);
    termios before;
    LineSpeeds beforeSpeeds{};
    if (line == nullptr || !Representable(*dcb) || tcgetattr(fd, &before) != 0 || !ReadSpeeds(fd, &beforeSpeeds))
        return FALSE;
    termios wanted = SettingsFor(before, *dcb);
    if (!ApplyLine(fd, wanted, {dcb->BaudRate, dcb->BaudRate}) || !Took(fd, wanted, dcb->BaudRate)) {
        ApplyLine(fd, before, beforeSpeeds);
        return FALSE;
    }
    SetControlLines(fd, ControlLinesOf(*dcb));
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
    if (tcsetattr(fd, TCSANOW, &now) != 0)
        return FALSE;
    line->timeouts = *timeouts;
    return TRUE;
}

// A pseudo-terminal has no modem lines: the call fails there, and the
// carrier reads as off.
BOOL GetCommModemStatus(HANDLE file, DWORD *status) {
    *status = 0;
    int lines = 0;
    if (ioctl(FdOf(file), TIOCMGET, &lines) != 0)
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

// The queues as the driver counts them. A line that cannot count what it
// would send (not a terminal) reports 0 there.
BOOL ClearCommError(HANDLE file, DWORD *errors, COMSTAT *status) {
    if (errors != nullptr)
        *errors = 0;
    const int fd = FdOf(file);
    int in = 0;
    if (ioctl(fd, FIONREAD, &in) != 0)
        return FALSE;
    if (status != nullptr) {
        int out = 0;
        if (ioctl(fd, TIOCOUTQ, &out) != 0)
            out = 0;
        std::memset(status, 0, sizeof *status);
        status->cbInQue = static_cast<DWORD>(in > 0 ? in : 0);
        status->cbOutQue = static_cast<DWORD>(out > 0 ? out : 0);
    }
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
