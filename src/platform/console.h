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

// The process's standard output stream, the one printf writes to, so that
// the port's bytes and the application's keep their order.
// Appends `count` bytes; one call's bytes are never interleaved with another
// thread's.
void StdoutWrite(const unsigned char *data, std::size_t count);
// Writes out everything held, ours and the stream's.
void StdoutFlush();
// Drops what is held and has not yet been written.
void StdoutDiscard();

} // namespace platform

#endif
