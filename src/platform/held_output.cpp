// StdoutWrite, StdoutFlush and StdoutDiscard over the held output
// (held_output.h), the same on both targets.
#include "platform/held_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

using namespace held_output;

enum class Output : unsigned char { Unsettled, Lines, Blocks };

// Constant-initialised, so loading the library runs nothing. Guarded by
// stdout's lock.
Output output = Output::Unsettled;
std::size_t capacity = 0;
unsigned char held[kHeldBlockSize];
std::size_t count = 0;

class StdoutLock {
public:
    StdoutLock() { LockStdout(); }
    ~StdoutLock() { UnlockStdout(); }
    StdoutLock(const StdoutLock &) = delete;
    StdoutLock &operator=(const StdoutLock &) = delete;
};

void WriteOutHeld() {
    if (count != 0)
        WriteToStdoutDescriptor(held, count);
    count = 0;
}

// What the stream holds was written after what we hold: ours goes first.
void WriteOutAll() {
    WriteOutHeld();
    std::fflush(stdout);
}

// The C library writes out its streams after the atexit functions have run,
// so ours still go ahead of what the application left in stdout.
void WriteOutAtExit() {
    StdoutLock lock;
    WriteOutHeld();
}

// Decided at the first write, as a stream settles its buffering when it is
// first written to.
void Settle() {
    if (output != Output::Unsettled)
        return;
    bool terminal = StdoutIsTerminal();
    output = terminal ? Output::Lines : Output::Blocks;
    capacity = terminal ? TerminalLineSize() : kHeldBlockSize;
    std::atexit(WriteOutAtExit);
}

void Hold(const unsigned char *data, std::size_t size) {
    while (size != 0) {
        std::size_t take = std::min(size, capacity - count);
        const void *feed = output == Output::Lines ? std::memchr(data, '\n', take) : nullptr;
        if (feed != nullptr)
            take = static_cast<std::size_t>(static_cast<const unsigned char *>(feed) - data) + 1;
        std::memcpy(held + count, data, take);
        count += take;
        data += take;
        size -= take;
        if (feed != nullptr || count == capacity)
            WriteOutHeld();
    }
}

} // namespace

void StdoutWrite(const unsigned char *data, std::size_t size) {
    StdoutLock lock;
    Settle();
    // The application wrote since our last call: its bytes go out after ours
    // held so far and before these.
    if (StdoutHoldsBytes())
        WriteOutAll();
    Hold(data, size);
}

void StdoutFlush() {
    StdoutLock lock;
    WriteOutAll();
}

void StdoutDiscard() {
    StdoutLock lock;
    count = 0;
}

} // namespace platform
