// The POSIX side of tcomcat's system needs.
#include "system.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/handles.h"

extern char **environ;

namespace tcomcat::sys {

namespace {

using platform::FdOf;

void *const kNoHandle = platform::HandleOf(-1);

int StatusOf(const siginfo_t &info) {
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

} // namespace

void KeepStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one.
        int opened;
        do {
            opened = open("/dev/null", O_WRONLY);
        } while (opened < 0 && errno == EINTR);
    }
}

void Pause(unsigned microseconds) {
    timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A pipe holds 64 KiB here already.
bool OpenProgramPipes(TPipe &port) { return port.Initialize() == 1; }

void CloseEnd(void *&handle) {
    if (handle == kNoHandle)
        return;
    close(FdOf(handle));
    handle = kNoHandle;
}

bool DeviceGone(void *handle) {
    pollfd watch{FdOf(handle), POLLIN, 0};
    int ready;
    do {
        ready = poll(&watch, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A hung-up terminal (its pseudo-terminal master closed, its adapter
    // unplugged) reports POLLHUP or POLLERR for as long as we hold it.
    return ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool IsSerialDevice(void *handle) { return isatty(FdOf(handle)) == 1; }

std::string DeviceProblem(const std::string &device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0)
        return std::strerror(errno);
    if (access(device.c_str(), R_OK | W_OK) != 0)
        return std::strerror(errno);
    return "it is in use, or it is not a serial device";
}

bool Resolves(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    freeaddrinfo(found);
    return true;
}

std::string ListenProblem(std::uint16_t port) {
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The same option the port sets, so the probe fails for the port's reason.
    int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::string problem = "it cannot be listened on";
    if (bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        problem = std::strerror(errno);
    close(probe);
    return problem;
}

struct Child::State {
    pid_t pid = -1;
    std::thread watcher;
    std::atomic<bool> exited{false};
    std::atomic<int> status{0};
};

Child::Child() : state_(std::make_unique<State>()) {}

Child::~Child() { Finish(0); }

bool Child::Start(const std::string &command, void *&input, void *&output, ExitCallback exited, void *context,
                  std::string &error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, FdOf(input), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, FdOf(output), STDOUT_FILENO);
    // The copies under their first numbers go: a shell that runs the command
    // in a child of its own would otherwise keep the program's output open.
    for (int fd : {FdOf(input), FdOf(output)})
        if (fd > STDERR_FILENO)
            posix_spawn_file_actions_addclose(&actions, fd);
    // The program starts with a clean signal state whatever ours is: no
    // blocked signals, and a broken pipe ends it as it expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own: the Ctrl+C typed at a console we bridge is a key
    // for the other side, never a signal to the program.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    int failed = posix_spawn(&state_->pid, "/bin/sh", &actions, &attributes, const_cast<char **>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseEnd(input);
    CloseEnd(output);
    if (failed != 0) {
        state_->pid = -1;
        error = std::string("cannot start /bin/sh: ") + std::strerror(failed);
        return false;
    }
    State *state = state_.get();
    // The watcher sees the exit without reaping: until Finish reaps it, the
    // pid stays the program's, so Finish can never signal a stranger.
    state->watcher = std::thread([state, exited, context] {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        state->status.store(StatusOf(info));
        state->exited.store(true);
        exited(context);
    });
    return true;
}

bool Child::Exited() const { return state_->exited.load(); }

int Child::Status() const { return state_->status.load(); }

void Child::Finish(unsigned graceMilliseconds) {
    if (state_->pid < 0)
        return;
    for (unsigned waited = 0; !Exited() && waited < graceMilliseconds; waited += 10)
        Pause(10000);
    // The signal goes to the program's whole group: the shell runs a pipeline
    // or a script's commands in processes of its own, which would go on
    // running without it. The group cannot be a stranger's: its leader is
    // not reaped yet.
    if (!Exited())
        kill(-state_->pid, SIGTERM);
    for (unsigned waited = 0; !Exited() && waited < 2000; waited += 10)
        Pause(10000);
    if (!Exited())
        kill(-state_->pid, SIGKILL);
    state_->watcher.join();
    while (waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    state_->pid = -1;
}

} // namespace tcomcat::sys
