// The standard output part of the console vocabulary: the C library's own
// stdout, which already buffers as the port wants (by line on a terminal,
// fully to a file or pipe), shared with the application.
#include <cstdio>
#include <stdio_ext.h>

#include "platform/posix/api.h"

namespace platform {

// One fwrite, whose lock on the stream keeps the bytes together.
void StdoutWrite(const unsigned char *data, std::size_t count) { std::fwrite(data, count, 1, stdout); }

void StdoutFlush() { std::fflush(stdout); }

void StdoutDiscard() { __fpurge(stdout); }

} // namespace platform
