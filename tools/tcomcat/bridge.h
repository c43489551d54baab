// The bridge: bytes both ways between two links, each way through a buffer of
// its own that holds at most kHoldBytes.
//
// A write takes only what the far side can take at once, so the bridge never
// blocks in one: while one way waits for room, the other goes on moving, and
// two peers that each wait for the other to read (a program that echoes a
// flood) never leave the bridge stuck between them. With nothing to move, it
// waits on the links' handles for bytes or room.
//
// When a side's stream ends, what it sent is delivered and the end is passed
// to the other side (a socket's sending half is shut, a program's input
// closed), whose reply still comes back until it ends too or the grace period
// passes. A side that goes (a program that exits, a device unplugged, the
// user's quit) gets nothing more; what it sent before still goes to the
// other side within the grace period.
#ifndef TCOMCAT_BRIDGE_H
#define TCOMCAT_BRIDGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "link.h"
#include "system.h"

namespace tcomcat {

constexpr std::size_t kHoldBytes = 64 * 1024;

enum class Side { A, B };

struct Traffic {
    std::uint64_t aToB = 0;
    std::uint64_t bToA = 0;
    // Keys read from a side that reads always while the other took nothing
    // and its buffer was full (see Link::ReadsAlways).
    std::uint64_t dropped = 0;
};

// Something the bridge serves beside the links whenever `handle` is ready
// (and on every pass that moves bytes): a listener that turns newcomers away.
struct Errand {
    std::intptr_t handle = sys::kNoWait;
    std::function<void()> serve;
};

using WaitFunction = std::function<void(std::vector<sys::Watch> &, unsigned idlePasses, unsigned milliseconds)>;

struct BridgeSettings {
    unsigned graceMilliseconds = 500;
    // How the bridge waits: sys::Wait, or a test's script.
    WaitFunction wait;
    // Asked on every pass: true ends the bridge at once.
    std::function<bool()> stop;
    std::vector<Errand> errands;
    // A side that stays for the next client (a shared program): the end of one
    // client's stream is not passed on to it.
    bool stays[2] = {false, false};
};

struct BridgeEnd {
    // The side whose stream ended, or which went, first.
    Side first = Side::A;
    // Whether that side went, rather than ending its stream.
    bool gone = false;
    // Whether `stop` ended the bridge.
    bool stopped = false;
};

BridgeEnd Bridge(Link &a, Link &b, const BridgeSettings &settings, Traffic &traffic);

} // namespace tcomcat

#endif
