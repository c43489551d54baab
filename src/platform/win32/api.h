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

#include "platform/console.h"

// The console calls are declared in platform/console.h. Here kbhit removes
// the input events ahead of a key press that yield nothing, and getch is -1
// when the process has no console input. Standard output goes to the
// descriptor behind the run-time library's stdout, in its text mode (a line
// feed leaves as CR LF); on a console the port holds a line of 134 bytes,
// elsewhere 4096 bytes.

#endif
