// The standard output stream's part of the console vocabulary.
#include <stdio_ext.h>

#include "platform/posix/api.h"

namespace platform {

void fdiscard(std::FILE *stream) { __fpurge(stream); }

} // namespace platform
