// The Win32, WinSock 1.1 and console vocabulary on Windows: the system's own
// declarations, plus our console key reader.
//
// The run-time library's _kbhit and _getch are not used: they prefix enhanced
// keys with 224, drop some function keys, ignore repeat counts and miss a key
// that is the last record in the input queue.
#ifndef TCOM_PLATFORM_WIN32_API_H
#define TCOM_PLATFORM_WIN32_API_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdio>
#include <windows.h>
#include <winsock.h>

namespace platform {

// Nonzero when a key press is at the head of the console's input queue; the
// events ahead of it that yield nothing are removed. Never waits.
int kbhit();
// The next keyboard byte, waiting for a key press; -1 when the process has no
// console input.
int getch();
// Discards the key presses waiting in the console's queue and the bytes getch
// still owes for the last one.
void kbclear();

// Discards what `stream` holds and has not yet written.
void fdiscard(std::FILE *stream);

} // namespace platform

#endif
