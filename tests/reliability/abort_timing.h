// Abort set from another thread ends every wait that tests it, on every
// transport, promptly: the bound is generous (seconds) so a loaded machine
// never makes it flaky, and the suite reports the slowest reaction it saw.
//
// Each case puts a port into a wait it cannot leave by itself (nothing to
// read; a peer that reads nothing, so the socket takes nothing), checks that
// it really waits, sets Abort and times how long the call takes to return.
// These are the tests the ThreadSanitizer stage runs (label threads).
#ifndef TCOM_TESTS_RELIABILITY_ABORT_TIMING_H
#define TCOM_TESTS_RELIABILITY_ABORT_TIMING_H

#include <chrono>
#include <functional>

#include "tcom.h"

namespace reliability {

// Runs `wait` on a thread of its own; once it has waited `before`, sets Abort
// on `port` and expects the call to return within the bound. The share of a
// CPU the wait took is a figure too; a system that counts thread time in
// ticks of 10 ms (Wine does) needs a wait of seconds to tell 0.01 from 0.
void ExpectAbortEnds(TCom &port, const char *what, const std::function<void()> &wait,
                     std::chrono::milliseconds before = std::chrono::milliseconds(200));

// How long the waits whose idle cost is a figure (a ReadByte with nothing to
// read) wait before Abort.
constexpr std::chrono::milliseconds kIdleWatch{2000};

} // namespace reliability

#endif
