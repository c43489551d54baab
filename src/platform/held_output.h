// The console port's output, held in a buffer of the library's own in front
// of the process's standard output (held_output.cpp, on both targets).
//
// The port's bytes are never in the application's stdout stream, so that
// dropping them (ClearOutbound) drops nothing the application wrote. They
// leave in the order of the calls with the application's output that is
// still in the stream: before the port holds bytes again, it writes out what
// it held and then what the stream holds, which the application wrote after
// those. Only the application's bytes that the stream writes out on its own
// while the port holds some (at its line end on a terminal, its full buffer,
// an fflush of the application's) go ahead of them.
//
// Held as the stream would hold them: to a terminal or console a line,
// written out at its line feed and whenever it fills; to a file or pipe
// kHeldBlockSize bytes, written out when full; and whatever is held is
// written out when the process exits.
//
// What each target provides for it, in its console_output.cpp.
#ifndef TCOM_PLATFORM_HELD_OUTPUT_H
#define TCOM_PLATFORM_HELD_OUTPUT_H

#include <cstddef>

namespace platform::held_output {

constexpr std::size_t kHeldBlockSize = 4096;

// stdout's own lock, which the application's stdio calls take too.
void LockStdout();
void UnlockStdout();

// Standard output is a terminal (POSIX) or a console (Windows).
bool StdoutIsTerminal();
// The line held for a terminal, at most kHeldBlockSize.
std::size_t TerminalLineSize();
// The application's stdout stream holds bytes it has not written out.
bool StdoutHoldsBytes();
// Writes to the descriptor behind stdout, past the stream (on Windows with
// the descriptor's text mode: a line feed leaves as CR LF). A write that
// fails drops the rest, as a stream's would.
void WriteToStdoutDescriptor(const unsigned char *data, std::size_t count);

} // namespace platform::held_output

#endif
