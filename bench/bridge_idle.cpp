// Cost while idle of a bridge between a serial line and a TCP connection
// with nothing to carry: tcomcat beside socat bridging the same two links.
// The CPU time of the whole process is read from the scheduler's account.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "harness.h"
#include "links.h"

extern char **environ;

namespace bench {

namespace {

constexpr auto kSettle = std::chrono::milliseconds(200);
constexpr auto kWatch = std::chrono::milliseconds(1000);
constexpr int kConnectWaitMs = 5000;

// The first field of schedstat is the time spent running on a CPU, in nanoseconds, and the rest is
// left unread: 2500000 gives 0.0025 s.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (!(schedstat >> nanoseconds))
        Fail("reading the bridge's CPU time");
    return nanoseconds * 1e-9;
}

struct Listener {
    Fd socket;
    unsigned short port = 0;
};

// Binds to port 0, so the kernel picks a free port, and getsockname then reads the choice back
// into `address`. The socket listens before any bridge is spawned, so a connection made before
// accept waits in the queue.
Listener ListenOnLoopback() {
    Listener listener{Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.socket.get() < 0 ||
        ::bind(listener.socket.get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener.socket.get(), 1) != 0 ||
        ::getsockname(listener.socket.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        Fail("listen on loopback");
    listener.port = ntohs(address.sin_port);
    return listener;
}

// The argv pointers borrow the strings of `command`, which must stay unchanged until posix_spawnp
// returns.
pid_t Spawn(const std::vector<std::string> &command) {
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's three standard streams go to /dev/null, so nothing it prints can mix with the
    // results.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    // The p variant looks a bare name such as socat up in PATH. Failure comes back as the return
    // value, not in errno.
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(argv[0]);
    return pid;
}

// Starts the bridge between the pseudo-terminal `line` and a connection to
// our listener, takes the connection, and watches the bridge sit idle.
Trial BridgeIdle(const std::vector<std::string> &command, const Listener &listener) {
    pid_t pid = Spawn(command);
    pollfd waiting{listener.socket.get(), POLLIN, 0};
    if (::poll(&waiting, 1, kConnectWaitMs) != 1)
        Fail("the bridge never connected");
    // Held until the function returns, so the bridge has an open peer during the whole watch.
    Fd connection(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Leaves the cost of starting up and connecting out of the account.
    std::this_thread::sleep_for(kSettle);
    double cpu = ProcessCpuSeconds(pid);
    double start = Now();
    std::this_thread::sleep_for(kWatch);
    // `cpu` held the first reading and becomes the difference: 0.002 s used over 1.0 s of wall
    // time gives a share of 0.002.
    cpu = ProcessCpuSeconds(pid) - cpu;
    // Measured, because sleep_for may last longer than kWatch.
    double wall = Now() - start;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return {cpu / wall, {}};
}

// The pseudo-terminal and the listener are locals here, so both outlast the bridge, which
// BridgeIdle has waited for.
Trial Tcomcat() {
    Pty pty = MakePty();
    Listener listener = ListenOnLoopback();
    return BridgeIdle({TCOM_BENCH_TCOMCAT, "serial:" + pty.name, "tcp:127.0.0.1:" + std::to_string(listener.port)},
                      listener);
}

Trial Socat() {
    Pty pty = MakePty();
    Listener listener = ListenOnLoopback();
    return BridgeIdle({"socat", pty.name + ",raw,echo=0", "TCP:127.0.0.1:" + std::to_string(listener.port)},
                      listener);
}

} // namespace

void AddBridgeIdleCase() {
    Add({"idle tcomcat, serial to TCP", kCpuShare, {Tcomcat, Socat, {}, {}},
         "the whole process, both sides idle; raw: socat bridging the same links", false});
}

} // namespace bench
