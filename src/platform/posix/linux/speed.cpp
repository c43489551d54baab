// Line speeds on Linux, through termios2: a Bnnn code where the rate has one,
// BOTHER and the number otherwise, for input and output alike.
//
// <asm/termbits.h> declares its own struct termios, so this file must not
// see <termios.h>; it takes and gives plain numbers only.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/posix/speed.h"

namespace platform {
namespace {

struct Standard {
    unsigned baud;
    tcflag_t code;
};

// 0 (hang up) is here only to put back a line that was found hung up;
// SetCommState never asks for it.
constexpr Standard kStandard[] = {
    // clang-format off
    {0, B0},             {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},         {300, B300},
    {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    // clang-format on
};

tcflag_t CodeOf(unsigned baud) {
    for (const Standard &s : kStandard) {
        if (s.baud == baud)
            return s.code;
    }
    return BOTHER;
}

bool Get(int fd, termios2 &line) { return ioctl(fd, TCGETS2, &line) == 0; }

} // namespace

// An input code of 0 means "as the output", as a line usually has it. It is
// always written: one left at BOTHER keeps an input number that a later
// change through <termios.h> cannot reach.
bool SetSpeeds(int fd, LineSpeeds speeds) {
    termios2 line;
    if (!Get(fd, line))
        return false;
    tcflag_t input = speeds.input == speeds.output ? 0 : CodeOf(speeds.input) << IBSHIFT;
    line.c_cflag &= ~(CBAUD | CIBAUD);
    line.c_cflag |= CodeOf(speeds.output) | input;
    line.c_ispeed = speeds.input;
    line.c_ospeed = speeds.output;
    return ioctl(fd, TCSETS2, &line) == 0;
}

bool ReadSpeeds(int fd, LineSpeeds *speeds) {
    termios2 line;
    if (!Get(fd, line))
        return false;
    speeds->input = line.c_ispeed;
    speeds->output = line.c_ospeed;
    return true;
}

} // namespace platform
