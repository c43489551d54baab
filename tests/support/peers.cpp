#include "support/peers.h"

#include <cstring>
#include <map>

namespace support {
namespace {

std::map<std::string, PeerMain> &Roles() {
    static std::map<std::string, PeerMain> roles;
    return roles;
}

} // namespace

PeerRole::PeerRole(const char *name, PeerMain run) { Roles()[name] = run; }

int RunPeer(int argc, char **argv) {
    if (argc < 3 || std::strcmp(argv[1], "--peer") != 0)
        return -1;
    auto role = Roles().find(argv[2]);
    if (role == Roles().end())
        return 100;
    // A peer whose test has gone (crashed, say) must not linger: it holds the
    // test runner's output pipe, and the runner waits for it.
    ExitAfter(300);
    return role->second(std::vector<std::string>(argv + 3, argv + argc));
}

Peer::Peer(const char *name, const std::vector<std::string> &args) {
    std::vector<std::string> words{"--peer", name};
    words.insert(words.end(), args.begin(), args.end());
    child_ = Start(Self(), words);
    started_ = child_.id >= 0;
}

Peer::~Peer() { support::Kill(child_); }

int Peer::Wait(int seconds) {
    int code = -1;
    if (status_ < 0 && WaitExit(child_, seconds, &code))
        status_ = code;
    return status_;
}

void Peer::Kill() { Terminate(child_); }

} // namespace support
