// What is put on a serial device: its termios settings with both speeds as
// one step, and the DTR and RTS control lines.
#ifndef TCOM_PLATFORM_POSIX_LINE_SETTINGS_H
#define TCOM_PLATFORM_POSIX_LINE_SETTINGS_H

#include <termios.h>

#include "platform/posix/speed.h"

namespace platform {

// Applies settings and speeds, any speed included. false when the driver
// refused part of them.
bool ApplyLine(int fd, const termios &settings, LineSpeeds speeds);

// The DTR and RTS controls as TIOCM_DTR and TIOCM_RTS bits. false on a line
// without modem lines (a pseudo-terminal).
bool ReadControlLines(int fd, int *lines);
// Raises DTR and RTS where `lines` has their bits, lowers them where not. A
// line without modem lines refuses, which is no failure of anything else.
void SetControlLines(int fd, int lines);

} // namespace platform

#endif
