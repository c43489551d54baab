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

#include <functional>

#include "tcom.h"

namespace reliability {

// Runs `wait` on a thread of its own; once it has waited 200 ms, sets Abort
// on `port` and expects the call to return within the bound.
void ExpectAbortEnds(TCom &port, const char *what, const std::function<void()> &wait);

} // namespace reliability

#endif
