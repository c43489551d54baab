#include "peers.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace reliability {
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
    // A peer whose test has gone (crashed, say) must not linger: it holds
    // the test runner's output pipe, and the runner waits for it.
    alarm(300);
    return role->second(std::vector<std::string>(argv + 3, argv + argc));
}

Peer::Peer(const char *name, const std::vector<std::string> &args) {
    std::vector<std::string> words{"/proc/self/exe", "--peer", name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
}

Peer::~Peer() {
    if (pid_ > 0 && status_ < 0) {
        Kill();
        Wait(10);
    }
}

int Peer::Wait(int seconds) {
    if (pid_ <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (status_ < 0) {
        int raw = 0;
        pid_t got = waitpid(pid_, &raw, WNOHANG);
        if (got == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        else if (got < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

void Peer::Kill() {
    if (pid_ > 0 && status_ < 0)
        kill(pid_, SIGKILL);
}

} // namespace reliability
