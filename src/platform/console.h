// The console calls of the platform layer, ours on every target: the console
// port reads keys and writes the process's standard output through them.
// src/platform/posix/ and src/platform/win32/ implement them (each api.h
// says what its target adds), tests/fake/ a scripted copy.
#ifndef TCOM_PLATFORM_CONSOLE_H
#define TCOM_PLATFORM_CONSOLE_H

#include <cstddef>

namespace platform {

// Keys as typed, without echo; cursor and function keys as 0 and then the PC
// scan code.
// Nonzero when a key waits; never waits, and does not count a scan code that
// getch holds back.
int kbhit();
// The next keyboard byte, waiting for a key; -1 at once when the process has
// no keyboard to read.
int getch();
// Discards the keys typed ahead and the scan code getch still holds back.
void kbclear();

// The process's standard output, through the port's own buffer in front of
// the stdout stream printf writes to (platform/held_output.h).
// Appends `count` bytes; one call's bytes are never interleaved with another
// thread's.
void StdoutWrite(const unsigned char *data, std::size_t count);
// Writes out everything held, the port's and then the stream's.
void StdoutFlush();
// Drops what the port holds unwritten; the stream's bytes are the
// application's.
void StdoutDiscard();

} // namespace platform

#endif
