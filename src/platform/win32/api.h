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

// The process's standard output, through the run-time library's stdout
// (text mode: a line feed leaves as CR LF). On a console the bytes are held
// in a line buffer of ours, written out at each line feed and whenever 134
// bytes are held; elsewhere the stream's own 4096-byte buffer holds them.
// Appends `count` bytes; one call's bytes are never interleaved with another
// thread's.
void StdoutWrite(const unsigned char *data, std::size_t count);
// Writes out everything held, ours and the stream's.
void StdoutFlush();
// Drops what is held and has not yet been written.
void StdoutDiscard();

} // namespace platform

#endif
