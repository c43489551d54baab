// A tty's speeds as numbers, whichever way they were set: the kernel's own
// interface, kept out of the files that use <termios.h>.
#ifndef TCOM_TESTS_SUPPORT_PTY_SPEED_H
#define TCOM_TESTS_SUPPORT_PTY_SPEED_H

#include <ostream>

namespace support {

struct Speeds {
    unsigned input;
    unsigned output;
    bool operator==(const Speeds &) const = default;
};

inline Speeds Both(unsigned baud) { return {baud, baud}; }

inline std::ostream &operator<<(std::ostream &out, const Speeds &speeds) {
    return out << "in " << speeds.input << ", out " << speeds.output;
}

// The speeds of the tty at fd; both 0 when they cannot be read.
Speeds LineSpeeds(int fd);
// Sets the speeds of the tty at fd as numbers, as another program might.
bool SetLineSpeeds(int fd, Speeds speeds);

} // namespace support

#endif
