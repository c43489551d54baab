/*
 * Asks the driver once by ioctl; on failure `baud` stays untouched.
 */
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial_speed.h"

namespace tcomcat {

bool ReadBaud(int fd, std::uint32_t &baud) {
    termios2 line;
    if (ioctl(fd, TCGETS2, &line) != 0)
        return false;
    // The output rate itself, not a B9600-style code.
    baud = line.c_ospeed;
    return true;
}

} // namespace tcomcat
