// TCP connections over loopback between ports of ours.
#ifndef TCOM_TESTS_RELIABILITY_LOOPBACK_H
#define TCOM_TESTS_RELIABILITY_LOOPBACK_H

#include <chrono>

#include "support/ports.h"
#include "tcom.h"

namespace reliability {

using support::Listen;

// The descriptor behind a port's socket field (read by value: the class is packed).
inline int FdOf(const TTcpip &port) { return static_cast<int>(std::uint32_t{port.Socket}); }

// Takes the next client from `listener` within `limit` and hands it to
// `server` by adoption, as an application that serves one client per port
// does. True when a client was taken.
bool Serve(TTcpip &listener, TTcpip &server, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A port over a second descriptor of `port`'s connection (close-on-exec),
// so one thread can read the connection while another writes it, each
// through a port of its own. On Windows the second socket handle is not
// inheritable.
bool AdoptDuplicate(const TTcpip &port, TTcpip &copy);

// Waits at most `limit` for bytes to come to `port`'s socket (or its end).
void WaitReadable(const TTcpip &port, std::chrono::milliseconds limit);

// A connection between two ports: `client` connected to `server` through a
// listener that is gone again when Open returns.
struct TcpPair {
    TTcpip client;
    TTcpip server;
    bool Open();
};

} // namespace reliability

#endif
