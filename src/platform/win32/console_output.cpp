// The standard output part of the console vocabulary, on the run-time
// library's stdout.
//
// To a file or a pipe the stream already buffers as the port wants: 4096
// bytes, written out when full. To a console it writes every byte at once,
// and it has no line buffering to ask for (it takes _IOLBF as full
// buffering), so there the bytes wait in a line buffer of ours in front of
// it, written out at each line feed and whenever it is full. Either way the
// bytes leave through stdout, whose text mode turns each line feed into
// CR LF, and everything happens under stdout's own lock: one call's bytes
// stay together, and ours keep their order with the application's printf.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win32/api.h"

namespace platform {
namespace {

constexpr std::size_t kLineSize = 134;

enum class Output : unsigned char { Unsettled, Console, Stream };

// Constant-initialised, so loading the library runs nothing.
Output output = Output::Unsettled;
unsigned char line[kLineSize];
std::size_t held = 0;

// stdout's lock, which its own calls take again (it is recursive).
class StdoutLock {
public:
    StdoutLock() { _lock_file(stdout); }
    ~StdoutLock() { _unlock_file(stdout); }
    StdoutLock(const StdoutLock &) = delete;
    StdoutLock &operator=(const StdoutLock &) = delete;
};

// Leaves nothing held, in our line or in the stream.
void WriteOutHeld() {
    if (held != 0)
        std::fwrite(line, held, 1, stdout);
    held = 0;
    std::fflush(stdout);
}

void WriteOutAtExit() {
    StdoutLock lock;
    WriteOutHeld();
}

// Decided at the first write, as the run-time library settles a stream's
// buffering when it is first written to. A console's line may still be held
// when the process ends: it is written out then.
Output Settle() {
    if (output == Output::Unsettled) {
        bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
        output = console ? Output::Console : Output::Stream;
        if (console)
            std::atexit(WriteOutAtExit);
    }
    return output;
}

void HoldInLine(const unsigned char *data, std::size_t count) {
    while (count != 0) {
        std::size_t take = std::min(count, kLineSize - held);
        const void *feed = std::memchr(data, '\n', take);
        if (feed != nullptr)
            take = static_cast<std::size_t>(static_cast<const unsigned char *>(feed) - data) + 1;
        std::memcpy(line + held, data, take);
        held += take;
        data += take;
        count -= take;
        if (feed != nullptr || held == kLineSize)
            WriteOutHeld();
    }
}

} // namespace

void StdoutWrite(const unsigned char *data, std::size_t count) {
    StdoutLock lock;
    if (Settle() == Output::Console)
        HoldInLine(data, count);
    else
        std::fwrite(data, count, 1, stdout);
}

void StdoutFlush() {
    StdoutLock lock;
    WriteOutHeld();
}

// The run-time library has no call that drops a stream's pending output, so
// its buffer is emptied in place: the stream is left as its own fflush leaves
// it (nothing from _base to _ptr, no room counted), without the write.
void StdoutDiscard() {
    StdoutLock lock;
    held = 0;
    stdout->_ptr = stdout->_base;
    stdout->_cnt = 0;
}

} // namespace platform
