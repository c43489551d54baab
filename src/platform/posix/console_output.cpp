// What the held output (platform/held_output.h) needs of the C library's
// stdout: its lock, whether it holds bytes, and the descriptor behind it.
#include <cerrno>
#include <cstdio>
#include <stdio_ext.h>
#include <unistd.h>

#include "platform/held_output.h"

namespace platform::held_output {

void LockStdout() { flockfile(stdout); }

void UnlockStdout() { funlockfile(stdout); }

bool StdoutIsTerminal() { return isatty(fileno(stdout)) == 1; }

// As the C library holds a terminal's line.
std::size_t TerminalLineSize() { return 1024; }

bool StdoutHoldsBytes() { return __fpending(stdout) != 0; }

void WriteToStdoutDescriptor(const unsigned char *data, std::size_t count) {
    int descriptor = fileno(stdout);
    while (count != 0) {
        ssize_t wrote = write(descriptor, data, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        data += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
}

} // namespace platform::held_output
