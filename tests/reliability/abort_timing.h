// What an idle wait costs and how soon Abort ends it, as figures: a port
// left in a ReadByte with nothing to read for seconds, then Abort set from
// another thread. That Abort ends every wait of every port is shown by the
// transports' own system tests; here only what a figure needs to mean
// anything is checked (the call waited, and it returned once Abort was set).
// These are the tests the ThreadSanitizer stage runs (label threads).
#ifndef TCOM_TESTS_RELIABILITY_ABORT_TIMING_H
#define TCOM_TESTS_RELIABILITY_ABORT_TIMING_H

#include "tcom.h"

namespace reliability {

// Leaves `port` in a ReadByte for two seconds, ends it with Abort and adds
// the reaction and the share of a CPU the wait took to the figures. The
// wait is that long so that its CPU share is measured to a few thousandths
// even where thread time is counted in ticks of 10 ms (Wine).
void RecordIdleRead(TCom &port, const char *what);

} // namespace reliability

#endif
