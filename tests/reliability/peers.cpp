/*
 * Keeps peer functions by name and runs the one the command line asks for.
 */
#include "peers.h"

#include <cstring>
#include <map>

namespace reliability {
namespace {

// Built on first use, so static PeerRole objects can register in whatever order they are
// constructed.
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
    EndPeerAfter(300);
    return role->second(std::vector<std::string>(argv + 3, argv + argc));
}

} // namespace reliability
