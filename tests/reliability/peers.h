// The other process of a test: the test binary started again in a peer role.
//
// A test that needs a real second process (the far end of a pipe pair, a
// child to kill) starts this same binary with "--peer NAME ARGS..."; main
// runs the peer registered under NAME instead of the tests.
#ifndef TCOM_TESTS_RELIABILITY_PEERS_H
#define TCOM_TESTS_RELIABILITY_PEERS_H

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

using PeerMain = int (*)(const std::vector<std::string> &args);

// Registers a peer, from a static object in the file that defines it.
struct PeerRole {
    PeerRole(const char *name, PeerMain run);
};

// Runs the peer named in argv when argv asks for one; returns -1 otherwise.
int RunPeer(int argc, char **argv);

// Ends this peer process after `seconds`: a peer whose test has gone
// (crashed, say) must not linger, since it holds the test runner's output
// pipe and the runner waits for it.
void EndPeerAfter(unsigned seconds);

// A running peer process. Descriptors without close-on-exec (on Windows,
// inheritable handles) pass to it.
class Peer {
public:
    Peer(const char *name, const std::vector<std::string> &args);
    ~Peer(); // kills the peer if it still runs, and reaps it
    bool Started() const { return process_ > 0; }
    // Waits at most `seconds` for the peer to end: its exit status, 128 plus
    // the signal that ended it, or -1 when it is still running.
    int Wait(int seconds);
    void Kill();

    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

private:
    std::intptr_t process_ = -1; // process id, or process handle on Windows
    int status_ = -1;
};

} // namespace reliability

#endif
