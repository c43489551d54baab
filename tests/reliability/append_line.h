// Appending a line of figures to a file that test binaries running side by
// side append to as well.
#ifndef TCOM_TESTS_RELIABILITY_APPEND_LINE_H
#define TCOM_TESTS_RELIABILITY_APPEND_LINE_H

#include <cstddef>

namespace reliability {

// Writes `line` at the end of the file at `path` (made when missing) in one
// write, so lines of different processes never mix; failures are ignored.
void AppendLine(const char *path, const char *line, std::size_t length);

} // namespace reliability

#endif
