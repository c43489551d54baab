// Line speeds the standard termios calls cannot express.
//
// <termios.h> knows only the Bnnn constants; any other rate goes through the
// kernel's own interface, whose header clashes with <termios.h>, so it lives
// in a file of its own (linux/speed.cpp) behind these two calls.
#ifndef TCOM_PLATFORM_POSIX_SPEED_H
#define TCOM_PLATFORM_POSIX_SPEED_H

namespace platform {

// Sets input and output speed of the tty at fd to baud bits per second,
// leaving every other setting as it is. false when the driver refuses.
bool SetAnySpeed(int fd, unsigned baud);

// The tty's output speed in bits per second, whichever way it was set.
bool ReadSpeed(int fd, unsigned *baud);

} // namespace platform

#endif
