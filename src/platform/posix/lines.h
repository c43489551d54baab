// What the library keeps for each serial device it opened, keyed by the
// device's file descriptor: what termios has no place for, and what is needed
// to leave the device as it was found.
//
// A fixed table, so that opening a device never allocates. Handles of other
// kinds (pipe ends) have no entry, and closing them finds none.
#ifndef TCOM_PLATFORM_POSIX_LINES_H
#define TCOM_PLATFORM_POSIX_LINES_H

#include <atomic>
#include <termios.h>

#include "platform/posix/api.h"

namespace platform {

struct Line {
    std::atomic<int> fd{-1}; // -1: the entry is free
    termios original;        // the settings found at open, put back at close
    unsigned originalBaud;
    bool madeExclusive;      // we set TIOCEXCL, and clear it at close
    // The settings POSIX has no place for (the write time-outs, DSR output
    // flow control, the DTR and RTS controls of a line that may have no modem
    // lines): kept as they were last set and reported back as such.
    COMMTIMEOUTS timeouts;
    DCB kept;
};

// The table holds this many open devices at once; one more open fails.
constexpr int kMaxLines = 256;

// A fresh entry for fd, or nullptr when the table is full.
Line *ClaimLine(int fd);
// The entry of a device the library opened, or nullptr.
Line *FindLine(int fd);
// Puts the device back as it was found (when that is safe) and frees its
// entry; does nothing for a descriptor that has none.
void ReleaseLine(int fd);

// Applies settings and speed, any speed included. false when the driver
// refused part of them.
bool ApplyLine(int fd, termios settings, unsigned baud);

} // namespace platform

#endif
