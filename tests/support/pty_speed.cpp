/*
 * Reads and sets numeric tty speeds through the kernel's termios2 ioctls.
 */
#include "support/pty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace support {

Speeds LineSpeeds(int fd) {
    termios2 line;
    if (ioctl(fd, TCGETS2, &line) != 0)
        return {0, 0};
    return {line.c_ispeed, line.c_ospeed};
}

bool SetLineSpeeds(int fd, Speeds speeds) {
    termios2 line;
    if (ioctl(fd, TCGETS2, &line) != 0)
        return false;
    // BOTHER in both fields selects the numeric speeds; with the input field left zero, input
    // would follow the output speed.
    line.c_cflag &= ~(CBAUD | CIBAUD);
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = speeds.input;
    line.c_ospeed = speeds.output;
    return ioctl(fd, TCSETS2, &line) == 0;
}

} // namespace support
