// Any line speed on Linux, through termios2 and BOTHER.
//
// <asm/termbits.h> declares its own struct termios, so this file must not
// see <termios.h>; it takes and gives plain numbers only.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/posix/speed.h"

namespace platform {
namespace {

bool Get(int fd, termios2 &line) { return ioctl(fd, TCGETS2, &line) == 0; }

} // namespace

bool SetAnySpeed(int fd, unsigned baud) {
    termios2 line;
    if (!Get(fd, line))
        return false;
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &line) == 0;
}

bool ReadSpeed(int fd, unsigned *baud) {
    termios2 line;
    if (!Get(fd, line))
        return false;
    *baud = line.c_ospeed;
    return true;
}

} // namespace platform
