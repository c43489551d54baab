// The other process of a test: the test binary started again in a peer role.
//
// A test that needs a real second process (the far end of a pipe pair, a
// child to kill) starts this same binary with "--peer NAME ARGS..."; its main
// runs the peer registered under NAME instead of the tests.
#ifndef TCOM_TESTS_SUPPORT_PEERS_H
#define TCOM_TESTS_SUPPORT_PEERS_H

#include <string>
#include <vector>

#include "support/child.h"

namespace support {

using PeerMain = int (*)(const std::vector<std::string> &args);

// Registers a peer, from a static object in the file that defines it.
struct PeerRole {
    PeerRole(const char *name, PeerMain run);
};

// Runs the peer named in argv when argv asks for one; returns -1 otherwise.
int RunPeer(int argc, char **argv);

// A running peer process. Descriptors without close-on-exec (on Windows,
// inheritable handles) pass to it.
class Peer {
public:
    Peer(const char *name, const std::vector<std::string> &args);
    ~Peer(); // kills the peer if it still runs, and reaps it
    bool Started() const { return started_; }
    // Waits at most `seconds` for the peer to end: its exit status, 128 plus
    // the signal that ended it, or -1 when it is still running.
    int Wait(int seconds);
    // Ends the peer without waiting for it; from any thread.
    void Kill();

    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

private:
    Child child_;
    bool started_ = false;
    int status_ = -1;
};

} // namespace support

#endif
