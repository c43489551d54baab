// The bridge: bytes both ways between two ports, written only against TCom,
// so the same loop serves every pair of links.
//
// A side has ended when its Carrier is no longer 1 or its Abort is set (the
// endpoint factory makes every kind of port say so in one of these two ways).
// Bytes the ended side still holds are delivered to the other side before the
// bridge returns.
#ifndef TCOMCAT_BRIDGE_H
#define TCOMCAT_BRIDGE_H

#include <cstdint>

#include "tcom/com.h"

namespace tcomcat {

enum class Side { A, B };

struct Traffic {
    std::uint64_t aToB = 0;
    std::uint64_t bToA = 0;
};

// Sleeps for about the given number of microseconds.
using PauseFunction = void (*)(unsigned microseconds);

// How long to pause after `idlePasses` passes in a row that moved nothing:
// short at first, so a reply that follows at once is met at once, then
// longer, so two idle links cost next to nothing.
unsigned IdlePause(unsigned idlePasses);

bool Ended(TCom &port);

// Runs until a side ends and says which one. `traffic` counts what moved.
Side Bridge(TCom &a, TCom &b, Traffic &traffic, PauseFunction pause);

} // namespace tcomcat

#endif
