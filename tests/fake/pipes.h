// The scripted platform's anonymous pipes: CreatePipe, PeekNamedPipe and
// SetHandleInformation. Reads and writes on the ends go through the fake's
// files (fake::FileAt): script a pipe's bytes in its read end's `reads`, make
// a peek fail with `peekFails`.
#ifndef TCOM_TESTS_FAKE_PIPES_H
#define TCOM_TESTS_FAKE_PIPES_H

#include "fake/fake.h"

namespace fake {

// The ends the nth successful CreatePipe hands out (n from 0).
platform::HANDLE PipeReadEnd(int n);
platform::HANDLE PipeWriteEnd(int n);
// Makes the nth CreatePipe call from now (n from 0) fail, storing nothing.
void FailCreatePipe(int n);
// Makes SetHandleInformation on this handle fail.
void FailSetHandleInformation(platform::HANDLE handle);
// Whether a child process would inherit the handle, as CreatePipe and
// SetHandleInformation left it.
bool Inheritable(platform::HANDLE handle);

} // namespace fake

#endif
