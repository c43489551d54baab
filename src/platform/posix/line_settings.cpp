#include "platform/posix/line_settings.h"

#include <sys/ioctl.h>

namespace platform {

// The speed codes inside `settings` are whatever they were when it was read;
// the speeds are set after, both of them, so that none is left behind.
bool ApplyLine(int fd, const termios &settings, LineSpeeds speeds) {
    return tcsetattr(fd, TCSANOW, &settings) == 0 && SetSpeeds(fd, speeds);
}

bool ReadControlLines(int fd, int *lines) {
    int all = 0;
    if (ioctl(fd, TIOCMGET, &all) != 0)
        return false;
    *lines = all & (TIOCM_DTR | TIOCM_RTS);
    return true;
}

void SetControlLines(int fd, int lines) {
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(fd, (lines & TIOCM_DTR) != 0 ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(fd, (lines & TIOCM_RTS) != 0 ? TIOCMBIS : TIOCMBIC, &rts);
}

} // namespace platform
