// kbhit, getch and kbclear over the controlling terminal (/dev/tty), so that
// redirecting standard input changes nothing for the keyboard.
//
// Bytes are read from the terminal into `pending` and decoded from there one
// key at a time. The scan code that follows the 0 of a key without a
// character is held back for the next getch and is not in the terminal's
// queue, so kbhit does not count it.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/api.h"
#include "platform/posix/console_terminal.h"
#include "platform/posix/key_decoder.h"

namespace platform {
namespace {

// How long an Escape waits for the rest of a sequence. A terminal sends a
// key's sequence in one write, so its bytes come together; a person cannot
// type Escape and another key within this.
constexpr int kEscapeWaitMs = 50;

struct Keyboard {
    unsigned char pending[4 * kLongestKeySequence];
    std::size_t count = 0;
    bool holding = false;
    unsigned char held = 0;
};

// The keyboard is the process's, as the terminal is. getch holds the lock
// while it waits, so a kbhit on another thread answers only once the waiting
// getch has its key.
Keyboard keyboard;
std::mutex lock;

enum class Fill { Got, TimedOut, Failed };

// Reads what the terminal has into `pending`, waiting at most `waitMs` for
// the first byte (-1: as long as it takes). In the background the keys
// typed are the foreground job's: a wait for the rest of a sequence ends
// there, a wait for a key goes on until we are brought to the foreground.
Fill FillPending(int terminal, int waitMs) {
    for (;;) {
        if (!terminal::InForeground()) {
            if (waitMs >= 0)
                return Fill::TimedOut;
            if (!terminal::WaitForForeground())
                return Fill::Failed;
        }
        pollfd ready{terminal, POLLIN, 0};
        int polled;
        do {
            polled = poll(&ready, 1, waitMs);
        } while (polled < 0 && errno == EINTR);
        if (polled < 0)
            return Fill::Failed;
        if (polled == 0)
            return Fill::TimedOut;
        ssize_t got;
        do {
            got = terminal::Read(keyboard.pending + keyboard.count, sizeof keyboard.pending - keyboard.count);
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            keyboard.count += static_cast<std::size_t>(got);
            return Fill::Got;
        }
        // Put in the background between the poll and the read.
        if (got < 0 && errno == EIO && !terminal::InForeground())
            continue;
        // End of file or an error: the terminal hung up.
        return Fill::Failed;
    }
}

void Consume(std::size_t length) {
    keyboard.count -= length;
    std::memmove(keyboard.pending, keyboard.pending + length, keyboard.count);
}

// The next key, waiting for one; -1 once the terminal cannot be read and
// nothing is left to decode.
int NextKey(int terminal) {
    for (;;) {
        DecodedKey key = DecodeKey(keyboard.pending, keyboard.count, true);
        if (key.kind == DecodedKey::NeedMore) {
            Fill fill = FillPending(terminal, keyboard.count == 0 ? -1 : kEscapeWaitMs);
            if (fill == Fill::Got)
                continue;
            if (keyboard.count == 0)
                return -1;
            key = DecodeKey(keyboard.pending, keyboard.count, false);
        }
        Consume(key.length);
        if (key.kind == DecodedKey::ScanCode) {
            keyboard.holding = true;
            keyboard.held = key.value;
            return 0;
        }
        return key.value;
    }
}

} // namespace

int kbhit() {
    std::lock_guard<std::mutex> guard(lock);
    int terminal = terminal::Attach();
    // In the background nothing waits for us: a getch would wait until we
    // are brought to the foreground.
    if (terminal < 0 || !terminal::InForeground())
        return 0;
    if (keyboard.count != 0)
        return 1;
    int queued = 0;
    return ioctl(terminal, FIONREAD, &queued) == 0 && queued > 0 ? 1 : 0;
}

int getch() {
    std::lock_guard<std::mutex> guard(lock);
    if (keyboard.holding) {
        keyboard.holding = false;
        return keyboard.held;
    }
    int terminal = terminal::Attach();
    if (terminal < 0)
        return -1;
    terminal::Reading reading;
    return NextKey(terminal);
}

void kbclear() {
    std::lock_guard<std::mutex> guard(lock);
    keyboard.holding = false;
    keyboard.count = 0;
    if (terminal::Attach() >= 0)
        terminal::DiscardTypedAhead();
}

} // namespace platform
