// The number of handles this Windows process holds, to show that ports give
// back every one they open.
#ifndef TCOM_TESTS_RELIABILITY_HANDLE_COUNT_H
#define TCOM_TESTS_RELIABILITY_HANDLE_COUNT_H

#include <cstdint>

namespace reliability {

// As GetProcessHandleCount reports it, or where that says 0 (Wine), as the
// system's handle list has them; 0 when neither can tell.
std::uint64_t OpenHandles();

} // namespace reliability

#endif
