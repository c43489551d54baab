// The table of open serial devices, and putting a device back at close.
#include "platform/posix/lines.h"

#include <ctime>
#include <sys/ioctl.h>

#include "platform/posix/speed.h"

namespace platform {
namespace {

Line lines[kMaxLines];

struct Standard {
    unsigned baud;
    speed_t code;
};

// The rates <termios.h> has codes for. 0 (hang up) is here only to put back
// a line that was found hung up; SetCommState never asks for it.
constexpr Standard kStandard[] = {
    {0, B0},             {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},         {300, B300},
    {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool StandardCode(unsigned baud, speed_t *code) {
    for (const Standard &s : kStandard) {
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

// Output still queued in the driver would go out at the restored speed and
// framing, garbled. Waits up to a second for it to leave (a line held off by
// flow control may never drain); true once the queue is empty.
bool OutputDrained(int fd) {
    for (int waited = 0; waited < 1000; ++waited) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0)
            return true;
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

Line *ClaimLine(int fd) {
    // An entry still keyed by fd is stale: its descriptor was closed behind
    // our back, and the number is now the new device's.
    if (Line *stale = FindLine(fd))
        return stale;
    for (Line &line : lines) {
        int expected = -1;
        if (line.fd.compare_exchange_strong(expected, fd, std::memory_order_acquire))
            return &line;
    }
    return nullptr;
}

Line *FindLine(int fd) {
    if (fd < 0)
        return nullptr;
    for (Line &line : lines) {
        if (line.fd.load(std::memory_order_acquire) == fd)
            return &line;
    }
    return nullptr;
}

void ReleaseLine(int fd) {
    Line *line = FindLine(fd);
    if (line == nullptr)
        return;
    if (OutputDrained(fd))
        ApplyLine(fd, line->original, line->originalBaud);
    if (line->madeExclusive)
        ioctl(fd, TIOCNXCL, nullptr);
    line->fd.store(-1, std::memory_order_release);
}

bool ApplyLine(int fd, termios settings, unsigned baud) {
    speed_t code;
    bool standard = StandardCode(baud, &code);
    if (standard) {
        cfsetispeed(&settings, code);
        cfsetospeed(&settings, code);
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return false;
    return standard || SetAnySpeed(fd, baud);
}

} // namespace platform
