/*
 * Runs child programs through posix_spawnp and keeps each one's pid in Child::id. Start sets the
 * id; WaitExit and Kill collect the ended child with waitpid and put -1 back, after which further
 * calls on that Child find nothing to do. Terminate only sends the signal, so a WaitExit or Kill
 * must still reap the child.
 */
#include "support/child.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/handles.h"

extern char **environ;

namespace support {

std::string Self() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "/proc/self/exe";
    return std::string(self, static_cast<std::size_t>(n));
}

std::string ProgramBeside(const std::string &name) {
    std::string self = Self();
    return self.substr(0, self.rfind('/') + 1) + name;
}

Child Start(const std::string &program, const std::vector<std::string> &arguments, const Startup &startup) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must be complete before this loop and
    // outlive the spawn call.
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int standard = 0;
    for (void *handle : {startup.input, startup.output, startup.error}) {
        if (handle != nullptr)
            posix_spawn_file_actions_adddup2(&actions, platform::FdOf(handle), standard);
        // Counts a null handle too, so with only error given the dup2 still targets descriptor 2.
        ++standard;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (startup.detached)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid;
    Child child;
    if (posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0)
        child.id = pid;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

bool WaitExit(Child &child, int seconds, int *code) {
    if (child.id < 0)
        return false;
    // Polls every 10 ms: seconds = 2 gives up to 201 checks, and 0 still gives one.
    for (int waited = 0; waited <= seconds * 100; ++waited) {
        int status = 0;
        pid_t done = waitpid(static_cast<pid_t>(child.id), &status, WNOHANG);
        if (done == static_cast<pid_t>(child.id)) {
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Once reaped, the pid may be reused by the system; -1 keeps a later Terminate from
            // signalling a stranger.
            child.id = -1;
            return true;
        }
        if (done < 0 && errno != EINTR)
            return false;
        timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    return false;
}

void Terminate(const Child &child) {
    if (child.id >= 0)
        kill(static_cast<pid_t>(child.id), SIGKILL);
}

void Kill(Child &child) {
    if (child.id < 0)
        return;
    Terminate(child);
    int status;
    // A signal handler can interrupt waitpid; without the retry the child could stay a zombie.
    while (waitpid(static_cast<pid_t>(child.id), &status, 0) < 0 && errno == EINTR) {
    }
    child.id = -1;
}

void ExitAfter(unsigned seconds) { alarm(seconds); }

void Close(void *handle) { close(platform::FdOf(handle)); }

void *OpenNullDevice() { return platform::HandleOf(open("/dev/null", O_RDWR | O_CLOEXEC)); }

} // namespace support
