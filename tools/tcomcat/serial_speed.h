// The line speed a serial device holds, any number of baud, read from the
// kernel's own interface. A file of its own: that interface's header
// declares its own struct termios, which must not meet <termios.h>.
#ifndef TCOMCAT_SERIAL_SPEED_H
#define TCOMCAT_SERIAL_SPEED_H

#include <cstdint>

namespace tcomcat {

// false when the device tells no speed.
bool ReadBaud(int fd, std::uint32_t &baud);

} // namespace tcomcat

#endif
