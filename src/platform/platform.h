// The system calls the transports are written against.
//
// Every transport calls the Win32, WinSock 1.1 and console functions by their
// Windows names, unqualified, after `using namespace platform;`. On Windows
// those are the system's own; elsewhere src/platform/posix/ implements the
// subset the transports use, and tests/fake/ a scripted copy of the same
// subset. The target is chosen here and nowhere else.
#ifndef TCOM_PLATFORM_H
#define TCOM_PLATFORM_H

#if defined(_WIN32)
#include "win32/api.h"
#else
#include "posix/api.h"
#endif

#endif
