// The controlling terminal as the key reader uses it.
//
// The first use switches the terminal to key-by-key input without echo and
// keeps it so until the process ends: keys typed between two reads must not
// be echoed either, and the kernel echoes as the key arrives, not as it is
// read. The user's own settings are put back when the process exits, when a
// signal that ends it arrives (one left at its default action), and while it
// is stopped by a Ctrl+Z; only SIGKILL and a crash that cannot run a handler
// leave them changed. Of the settings only those are ours; the rest of the
// terminal stays as the user and the application set it, whenever they do.
#ifndef TCOM_PLATFORM_POSIX_CONSOLE_TERMINAL_H
#define TCOM_PLATFORM_POSIX_CONSOLE_TERMINAL_H

#include <cstddef>
#include <sys/types.h>

namespace platform::terminal {

// The descriptor of /dev/tty, switched to key-by-key input while the process
// is in the terminal's foreground; -1 when the process has no controlling
// terminal. The first call decides for good.
int Attach();

// A job in the background neither reads nor changes the terminal: its input
// is the foreground job's.
bool InForeground();
// Waits until the process is in the terminal's foreground, and takes the
// terminal then; false once the terminal is gone.
bool WaitForForeground();
// read() of the terminal that never stops the process: a read that lost a
// race with being put in the background fails with EIO instead.
ssize_t Read(void *into, std::size_t size);
// Drops the keys queued at the terminal; in the background they are the
// foreground job's and stay.
void DiscardTypedAhead();

// While one lives, Ctrl+C, Ctrl+\ and Ctrl+Z typed at the terminal arrive as
// the bytes 3, 28 and 26 instead of signalling the process. Between reads
// they signal as usual, so a program that is not reading can be interrupted.
class Reading {
public:
    Reading();
    ~Reading();
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
};

} // namespace platform::terminal

#endif
