/*
 * Starts this binary again as a child, then polls, kills and reaps it. Once waitpid has collected
 * the child, status_ is no longer negative, which keeps later calls from signalling a process id
 * the system may have reused.
 */
#include "peers.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace reliability {

void EndPeerAfter(unsigned seconds) { alarm(seconds); }

Peer::Peer(const char *name, const std::vector<std::string> &args) {
    std::vector<std::string> words{"/proc/self/exe", "--peer", name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into words, which must stay unchanged until posix_spawn returns.
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0)
        process_ = pid;
}

Peer::~Peer() {
    if (process_ > 0 && status_ < 0) {
        Kill();
        Wait(10);
    }
}

int Peer::Wait(int seconds) {
    if (process_ <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (status_ < 0) {
        int raw = 0;
        pid_t got = waitpid(static_cast<pid_t>(process_), &raw, WNOHANG);
        // An exit with 3 gives 3; death by SIGKILL gives 128 + 9 = 137.
        if (got == static_cast<pid_t>(process_))
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        else if (got < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

void Peer::Kill() {
    if (process_ > 0 && status_ < 0)
        kill(static_cast<pid_t>(process_), SIGKILL);
}

} // namespace reliability
