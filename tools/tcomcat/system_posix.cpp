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
#include "platform/posix/signals.h"

extern char **environ;

namespace tcomcat::sys {

namespace {

using platform::FdOf;

void *const kNoHandle = platform::HandleOf(-1);

void Pause(unsigned microseconds) {
    timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int StatusOf(const siginfo_t &info) {
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

// The pipe that ends a poll: a byte written to it from another thread or a
// signal handler makes its read end readable. Both ends are non-blocking, so
// neither the writer nor the draining reader ever waits.
struct WakePipe {
    int read = -1;
    int write = -1;
    WakePipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
};

WakePipe &Waker() {
    static WakePipe pipe;
    return pipe;
}

void Drain(int fd) {
    unsigned char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

std::atomic<int> terminatedBy{0};

void Terminate(int signal) {
    int none = 0;
    terminatedBy.compare_exchange_strong(none, signal);
    Wake();
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

void Wait(std::vector<Watch> &watches, unsigned, unsigned milliseconds) {
    std::vector<pollfd> polled;
    polled.reserve(watches.size() + 1);
    for (const Watch &watch : watches) {
        short events = static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0));
        polled.push_back({static_cast<int>(watch.handle), events, 0});
    }
    int waker = Waker().read;
    polled.push_back({waker, POLLIN, 0});
    int ready = poll(polled.data(), polled.size(), static_cast<int>(milliseconds));
    for (std::size_t i = 0; i < watches.size(); ++i)
        watches[i].ready = ready > 0 && polled[i].revents != 0;
    if (ready > 0 && polled.back().revents != 0)
        Drain(waker);
}

std::intptr_t Waitable(void *handle) { return FdOf(handle); }

void Wake() {
    unsigned char byte = 1;
    // A full pipe already wakes the poll: a failed write loses nothing.
    [[maybe_unused]] ssize_t written = ::write(Waker().write, &byte, 1);
}

long WriteSome(void *handle, const unsigned char *data, std::size_t count) {
    int fd = FdOf(handle);
    // The descriptor is non-blocking for this write only: the port reads it
    // with the system's plain semantics (a terminal's empty read returns 0).
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t written;
    do {
        written = ::write(fd, data, count);
    } while (written < 0 && errno == EINTR);
    int failure = errno;
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, flags);
    if (written >= 0)
        return static_cast<long>(written);
    return failure == EAGAIN || failure == EWOULDBLOCK ? 0 : -1;
}

long SendSome(std::uint32_t socket, const unsigned char *data, std::size_t count) {
    ssize_t sent;
    do {
        sent = send(static_cast<int>(socket), data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0)
        return static_cast<long>(sent);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

void ShutdownSend(std::uint32_t socket) { shutdown(static_cast<int>(socket), SHUT_WR); }

void KeepFromPrograms(std::uint32_t) {}

void CatchTermination() {
    Waker();
    for (int signal : kTerminationSignals) {
        struct sigaction action {};
        action.sa_handler = Terminate;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // A write to a reader that has gone fails with EPIPE instead; programs
    // start with SIGPIPE at its default again (Child::Start).
    signal(SIGPIPE, SIG_IGN);
}

bool Terminating() { return terminatedBy.load() != 0; }

void EndAsTerminated() {
    int signal = terminatedBy.load();
    if (signal != 0)
        platform::RaiseAtDefault(signal);
}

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

// A pipe holds 64 KiB here already.
bool OpenProgramPipes(TPipe &port) { return port.Initialize() == 1; }

void CloseEnd(void *&handle) {
    if (handle == kNoHandle)
        return;
    close(FdOf(handle));
    handle = kNoHandle;
}

bool DeviceGone(void *handle) {
    if (handle == kNoHandle)
        return true;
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

std::string FailureReason() {
    int error = errno;
    // The port refuses a file that is no terminal with ENOTTY, whose text
    // speaks of ioctls.
    return error == ENOTTY ? "it is not a serial device" : std::strerror(error);
}

std::string DeviceProblem(const std::string &device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISCHR(info.st_mode))
        return "it is not a serial device";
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

std::uint32_t ListenOn(const std::string &address, std::uint16_t port, std::string &bound, std::string &problem) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (int failed = getaddrinfo(address.c_str(), nullptr, &hints, &found); failed != 0) {
            problem = "cannot resolve '" + address + "': " + gai_strerror(failed);
            return 0;
        }
        local.sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) {
        problem = std::strerror(errno);
        return 0;
    }
    // A server that just stopped can listen again at once on its port, while
    // its old connections linger in TIME_WAIT.
    int on = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof local;
    if (bind(listening, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || listen(listening, SOMAXCONN) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        problem = std::strerror(errno);
        close(listening);
        return 0;
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    bound = std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
    return static_cast<std::uint32_t>(listening);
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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

bool Child::Finish(unsigned graceMilliseconds) {
    if (state_->pid < 0)
        return false;
    for (unsigned waited = 0; !Exited() && waited < graceMilliseconds; waited += 10)
        Pause(10000);
    bool byItself = Exited();
    // The signal goes to the program's whole group, even once the program
    // itself has exited: the shell runs a pipeline or a script's commands in
    // processes of its own, which would go on running without it (and keep
    // its pipes open). The group cannot be a stranger's: its leader is not
    // reaped yet.
    kill(-state_->pid, SIGTERM);
    for (unsigned waited = 0; !Exited() && waited < 2000; waited += 10)
        Pause(10000);
    // What is left of the group ignored SIGTERM or had no time to act on it.
    Pause(20000);
    kill(-state_->pid, SIGKILL);
    state_->watcher.join();
    while (waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    state_->pid = -1;
    return byItself;
}

} // namespace tcomcat::sys
