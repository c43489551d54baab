/*
 * Reads the speed through TCGETS2, whose termios2 holds it as a plain number.
 */
#include "serial/pty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tcom_test {

unsigned LineSpeed(int fd) {
    termios2 line;
    return ioctl(fd, TCGETS2, &line) == 0 ? line.c_ospeed : 0;
}

} // namespace tcom_test
