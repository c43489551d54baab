// A tty's speed as a number, whichever way it was set: the kernel's own
// interface, kept out of the files that use <termios.h>.
#ifndef TCOM_TESTS_SERIAL_PTY_SPEED_H
#define TCOM_TESTS_SERIAL_PTY_SPEED_H

namespace tcom_test {

// The output speed of the tty at fd, or 0 when it cannot be read.
unsigned LineSpeed(int fd);

} // namespace tcom_test

#endif
