// tcomcat beside socat bridging the same links: what a bridge costs while
// idle, how soon it passes on the first byte after a quiet second, and how
// fast it carries a bulk transfer. Each bridge connects to a listener of ours
// on loopback, so every side meets the same kind of connection.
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
#include <functional>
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
constexpr auto kQuiet = std::chrono::milliseconds(1000);
constexpr int kConnectWaitMs = 5000;
constexpr std::size_t kBulkBytes = 64u << 20;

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

pid_t Spawn(const std::vector<std::string> &command) {
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(argv[0]);
    return pid;
}

// The bridge `command` makes, given the address of our listener ("tcp:..."
// for tcomcat, "TCP:..." for socat).
using Command = std::function<std::vector<std::string>(const std::string &port)>;

struct Bridge {
    pid_t pid = -1;
    Fd connection;
};

Bridge Connect(const Command &command) {
    Listener listener = ListenOnLoopback();
    Bridge bridge{Spawn(command(std::to_string(listener.port))), {}};
    pollfd waiting{listener.socket.get(), POLLIN, 0};
    if (::poll(&waiting, 1, kConnectWaitMs) != 1)
        Fail("the bridge never connected");
    bridge.connection = Fd(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return bridge;
}

void End(Bridge &bridge) {
    ::kill(bridge.pid, SIGTERM);
    ::waitpid(bridge.pid, nullptr, 0);
}

// Both sides idle: the whole process's CPU time per second.
Trial Idle(const Command &command) {
    Bridge bridge = Connect(command);
    std::this_thread::sleep_for(kSettle);
    double cpu = ProcessCpuSeconds(bridge.pid);
    double start = Now();
    std::this_thread::sleep_for(kWatch);
    cpu = ProcessCpuSeconds(bridge.pid) - cpu;
    double wall = Now() - start;
    End(bridge);
    return {cpu / wall, {}};
}

// One byte to a program that echoes it, after a quiet second: the time until
// it is back.
Trial FirstByte(const Command &command) {
    Bridge bridge = Connect(command);
    std::this_thread::sleep_for(kQuiet);
    unsigned char byte = 'x';
    double start = Now();
    WriteAll(bridge.connection.get(), &byte, 1);
    ReadExactly(bridge.connection.get(), &byte, 1);
    double trip = Now() - start;
    End(bridge);
    return {trip * 1e6, {}};
}

// kBulkBytes to a program that throws them away: from the first byte sent
// until the bridge has exited, which follows the program's end.
Trial Bulk(const Command &command) {
    Bridge bridge = Connect(command);
    std::vector<unsigned char> block(64 * 1024, 0x55);
    double start = Now();
    for (std::size_t sent = 0; sent < kBulkBytes; sent += block.size())
        WriteAll(bridge.connection.get(), block.data(), block.size());
    bridge.connection = Fd();
    ::waitpid(bridge.pid, nullptr, 0);
    return {kBulkBytes / (Now() - start) / 1e6, {}};
}

std::vector<std::string> TcomcatTo(const std::string &port, const std::string &other) {
    return {TCOM_BENCH_TCOMCAT, "tcp:127.0.0.1:" + port, other};
}

std::vector<std::string> SocatTo(const std::string &port, const std::vector<std::string> &options,
                                 const std::string &other) {
    std::vector<std::string> command{"socat"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("TCP:127.0.0.1:" + port);
    command.push_back(other);
    return command;
}

Trial IdleTcomcat() {
    Pty pty = MakePty();
    return Idle([&](const std::string &port) { return TcomcatTo(port, "serial:" + pty.name); });
}

Trial IdleSocat() {
    Pty pty = MakePty();
    return Idle([&](const std::string &port) { return SocatTo(port, {}, pty.name + ",raw,echo=0"); });
}

Trial FirstByteTcomcat() {
    return FirstByte([](const std::string &port) { return TcomcatTo(port, "exec:cat"); });
}

Trial FirstByteSocat() {
    return FirstByte([](const std::string &port) { return SocatTo(port, {}, "SYSTEM:cat"); });
}

Trial BulkTcomcat() {
    return Bulk([](const std::string &port) { return TcomcatTo(port, "exec:cat >/dev/null"); });
}

Trial BulkSocat() {
    // One way only (-u): socat's quickest form.
    return Bulk([](const std::string &port) { return SocatTo(port, {"-u"}, "SYSTEM:cat >/dev/null"); });
}

} // namespace

void AddBridgeCases() {
    // One case a row, its cells in the order of the table.
    // clang-format off
    Add({"idle tcomcat, serial to TCP", kCpuShare, {IdleTcomcat, IdleSocat, {}, {}},
         "the whole process, both sides idle; raw: socat bridging the same links", false});
    Add({"tcomcat first byte after 1 s quiet", kMicrosecondsPerTrip, {FirstByteTcomcat, FirstByteSocat, {}, {}},
         "TCP to exec:cat and back; raw: socat bridging the same links", false});
    Add({"tcomcat bulk TCP to a program", kMegabytesPerSecond, {BulkTcomcat, BulkSocat, {}, {}},
         "64 MiB to exec:cat >/dev/null until the bridge exits; raw: socat -u", false});
    // clang-format on
}

} // namespace bench
