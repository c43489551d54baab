// What the library keeps for each serial device it opened, keyed by the
// device's file descriptor: what termios has no place for, and what is needed
// to leave the device as it was found.
//
// The entries for descriptors 0 to 255 are static, so that opening a device
// there never allocates; the first line on a higher descriptor adds a block
// of entries for its range, kept for the life of the process. Handles of
// other kinds (pipe ends) have no entry, and closing them finds none.
#ifndef TCOM_PLATFORM_POSIX_LINES_H
#define TCOM_PLATFORM_POSIX_LINES_H

#include <atomic>
#include <sys/types.h>
#include <termios.h>

#include "platform/posix/api.h"
#include "platform/posix/speed.h"

namespace platform {

struct Line {
    // The process that opened the line, or 0 when the descriptor has none. A
    // child that inherits the descriptor sees the line as open too.
    std::atomic<pid_t> owner{0};
    // As found at open, put back at close.
    termios original;
    LineSpeeds originalSpeeds;
    bool hasControlLines; // DTR and RTS could be read (no pseudo-terminal)
    int originalControls; // their TIOCM_DTR and TIOCM_RTS bits
    bool madeExclusive;   // we set TIOCEXCL, and clear it at close
    // The settings POSIX has no place for (the write time-outs, DSR output
    // flow control, the DTR and RTS controls of a line that may have no modem
    // lines): kept as they were last set and reported back as such.
    COMMTIMEOUTS timeouts;
    DCB kept;
};

// The entry for a line just opened on fd, owned by this process; nullptr
// when no memory could be had for it.
Line *ClaimLine(int fd);
// The entry of a device the library opened, or nullptr.
Line *FindLine(int fd);
// Puts the device back as it was found (when that is safe, and only in the
// process that opened it) and frees its entry; does nothing for a descriptor
// that has none.
void ReleaseLine(int fd);

} // namespace platform

#endif
