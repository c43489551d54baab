// What the held output (platform/held_output.h) needs of the run-time
// library's stdout: its lock, whether it holds bytes, and the descriptor
// behind it.
//
// msvcrt writes to a console every call at once, and takes _IOLBF for full
// buffering, so there the held line is what gives the port a line buffer;
// its size is msvcrt's own line buffer's.
#include <io.h>

#include "platform/held_output.h"
#include "platform/win32/api.h"

namespace platform::held_output {

void LockStdout() { _lock_file(stdout); }

void UnlockStdout() { _unlock_file(stdout); }

bool StdoutIsTerminal() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

std::size_t TerminalLineSize() { return 134; }

// A stream that has buffered nothing yet has no buffer.
bool StdoutHoldsBytes() { return stdout->_base != nullptr && stdout->_ptr > stdout->_base; }

// _write, rather than WriteFile, for the descriptor's text mode.
void WriteToStdoutDescriptor(const unsigned char *data, std::size_t count) {
    int descriptor = _fileno(stdout);
    while (count != 0) {
        int wrote = _write(descriptor, data, static_cast<unsigned>(count));
        if (wrote <= 0)
            return;
        data += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
}

} // namespace platform::held_output
