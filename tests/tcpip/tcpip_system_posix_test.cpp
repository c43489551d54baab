// TTcpip on POSIX against peers we did not write: the kernel's own sockets
// driven from the test (a reset) and socat; and what
// the POSIX socket layer promises: close-on-exec, no SIGPIPE, a listening
// port free again at once, lookups that never leave the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/abort_after.h"
#include "support/child.h"
#include "support/read_fd_posix.h"
#include "support/tcpip_loopback.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using namespace support;
using support::AbortAfter;
constexpr std::chrono::milliseconds kLimit = support::kLoopbackLimit;

// A socket of the test's own, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with SO_LINGER 0: the kernel answers with a reset, not a FIN.
    void Reset() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

private:
    int fd_;
};

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connected socket.
int RawConnect(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket on a port the system picks; `backlog` connections may
// wait to be taken.
int RawListen(unsigned short &port, int backlog = 4) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool CloseOnExec(std::uint32_t socket) {
    int flags = ::fcntl(static_cast<int>(socket), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Runs a program to its end; its exit status, or -1.
int RunToEnd(const std::vector<std::string> &command) {
    support::Child child = support::Start(command[0], {command.begin() + 1, command.end()});
    int code = -1;
    if (!support::WaitExit(child, 60, &code))
        support::Kill(child);
    return code;
}

// A program we started, ended with the object.
class Process {
public:
    explicit Process(const std::vector<std::string> &command)
        : child_(support::Start(command[0], {command.begin() + 1, command.end()})) {}
    ~Process() { support::Kill(child_); }
    bool Running() {
        int code;
        return child_.id >= 0 && !support::WaitExit(child_, 0, &code);
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

private:
    support::Child child_;
};

// A peer that resets the connection (closes with SO_LINGER 0), before the
// port's call or while the call waits (for input, or for room to send: the
// peer reads nothing), on either side of the connection. The call ends
// within the bound without the guard's help, and from then on every
// operation answers at once: Closed, the carrier off, nothing to read.
struct ResetCase {
    const char *name;
    bool server;  // the port took the connection as a listener (else it connected)
    bool waiting; // the reset comes 200 ms into the call (else before it)
    bool sending; // the call sends 64 KiB blocks until the port sees the close (else it reads)
};

class Reset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(Reset, EndsTheCallAndClosesThePort) {
    const ResetCase &c = GetParam();
    TTcpip port;
    int far = -1;
    if (c.server) {
        const unsigned short number = Listen(port);
        ASSERT_NE(number, 0);
        far = RawConnect(number);
        ASSERT_NE(Accept(port), 0);
    } else {
        unsigned short number = 0;
        Fd listener(RawListen(number));
        ASSERT_GE(listener.Get(), 0);
        ASSERT_EQ(Connect(port, "127.0.0.1", number), 1);
        far = ::accept(listener.Get(), nullptr, nullptr);
    }
    Fd peer(far);
    ASSERT_GE(peer.Get(), 0);

    std::thread resetter;
    if (c.waiting)
        resetter = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            peer.Reset();
        });
    else
        peer.Reset();
    AbortAfter guard(port, kLimit);
    const auto start = std::chrono::steady_clock::now();
    if (c.sending) {
        SendUntilClosed(port);
    } else {
        unsigned char byte;
        EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
    }
    if (resetter.joinable())
        resetter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(guard.Fired());
    ExpectClosedAtOnce(port);
}

INSTANTIATE_TEST_SUITE_P(Peers, Reset,
                         ::testing::Values(ResetCase{"BeforeTheServerReads", true, false, false},
                                           ResetCase{"BeforeTheClientSends", false, false, true},
                                           ResetCase{"WhileTheServerWaitsForInput", true, true, false},
                                           ResetCase{"WhileTheClientWaitsForInput", false, true, false},
                                           ResetCase{"WhileTheServerWaitsForRoom", true, true, true},
                                           ResetCase{"WhileTheClientWaitsForRoom", false, true, true}),
                         [](const ::testing::TestParamInfo<ResetCase> &each) { return std::string(each.param.name); });

// A pipe port's child, or any program the application starts, must not keep
// the connection or the listener open behind the port's back.
TEST_F(Connected, EverySocketOfAPortIsCloseOnExec) {
    const std::uint32_t sockets[] = {server.ListenSocket, server.Socket, client.Socket};
    std::string check = "for fd in";
    for (std::uint32_t s : sockets) {
        EXPECT_TRUE(CloseOnExec(s)) << "descriptor " << s;
        check += " " + std::to_string(s);
    }
    check += "; do [ -e /proc/self/fd/$fd ] && exit 1; done; exit 0";
    EXPECT_EQ(RunToEnd({"/bin/sh", "-c", check}), 0) << "a child inherited a socket";
}

// A handle given to Initialize that is no socket, as an application might
// hand on by mistake: the port takes it, and then reads nothing, reports no
// carrier and sends without harm.
TEST(Descriptors, AnAdoptedHandleThatIsNoSocketReadsNothing) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    struct Case {
        const char *what;
        int fd;
    };
    for (const Case &c : {Case{"a pipe", ends[0]}, Case{"a descriptor that is not open", 65535}}) {
        SCOPED_TRACE(c.what);
        TTcpip port;
        ASSERT_EQ(port.Initialize(0, static_cast<unsigned short>(c.fd)), 1);
        unsigned char byte = 1;
        EXPECT_EQ(port.BytesReady(), 0);
        EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
        EXPECT_EQ(port.Carrier(), 0);
        port.SendBytes(&byte, 1);
        if (c.fd == 65535)
            port.Socket = 0; // never ours to close
    }
}

// Counts of 0 with a null pointer do nothing, and a read of 0 keeps what
// arrived; 65535 bytes sent at once arrive whole; 65535 buffered leave in
// 511 full buffers with 127 held; a read of up to 65535 takes at most one
// delivery. The far end is the server's socket, read and written directly.
TEST_F(Connected, CountsAtTheirLimits) {
    const int far = static_cast<int>(std::uint32_t{server.Socket});
    client.SendBytes(nullptr, 0);
    client.BufferBytes(nullptr, 0);
    EXPECT_EQ(client.OutCount, 0);
    const unsigned char byte = 'y';
    ASSERT_EQ(::send(far, &byte, 1, 0), 1);
    AbortAfter guard(client, kLimit);
    while (client.BytesReady() == 0 && !tcom::AbortRaised(client))
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(client.ReadBytes(nullptr, 0), 0);
    EXPECT_EQ(client.BytesReady(), 1) << "a read of 0 keeps what arrived";
    EXPECT_EQ(client.ReadByte(), 'y');

    Bytes data = Pattern(65535);
    std::thread whole([&] { EXPECT_TRUE(ReadFromFd(far, 65535) == data) << "SendBytes of 65535"; });
    client.SendBytes(data.data(), 65535);
    whole.join();
    const Bytes written(data.begin(), data.end() - 127);
    std::thread buffered([&] { EXPECT_TRUE(ReadFromFd(far, written.size()) == written) << "BufferBytes of 65535"; });
    client.BufferBytes(data.data(), 65535);
    buffered.join();
    EXPECT_EQ(client.OutCount, 127);
    client.ClearOutbound();

    ASSERT_EQ(::send(far, data.data(), 4000, 0), 4000);
    Bytes into(65535);
    const unsigned short got = client.ReadBytes(into.data(), 65535);
    EXPECT_GE(got, 1);
    EXPECT_LE(got, 2048) << "one delivery is at most one InBuffer";
    EXPECT_TRUE(std::equal(into.begin(), into.begin() + got, data.begin()));
}

// Descriptor 0 is free once an application closes its standard input, but a
// socket there would read as "no socket".
TEST(Descriptors, NoSocketLandsOnDescriptorZero) {
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedInput, 0);
    ::close(0);
    {
        TTcpip server;
        const unsigned short port = Listen(server);
        TTcpip client;
        const unsigned short connected = Connect(client, "127.0.0.1", port);
        const unsigned short taken = Accept(server);
        EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "descriptor 0 is taken";
        ::dup2(savedInput, 0);
        ::close(savedInput);
        ASSERT_NE(port, 0);
        EXPECT_EQ(connected, 1);
        EXPECT_NE(taken, 0);
        EXPECT_NE(Field(server.ListenSocket), 0u);
        EXPECT_NE(Field(client.Socket), 0u);
    }
}

TEST(Signals, SendingIntoADroppedConnectionRaisesNoSigpipe) {
    struct sigaction old;
    struct sigaction fatal;
    std::memset(&fatal, 0, sizeof fatal);
    fatal.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fatal, &old);

    unsigned short port = 0;
    Fd listener(RawListen(port));
    ASSERT_GE(listener.Get(), 0);
    TTcpip client;
    ASSERT_EQ(Connect(client, "127.0.0.1", port), 1);
    Fd peer(::accept(listener.Get(), nullptr, nullptr));
    peer.Close();

    // With SIGPIPE's default action this process would die right here.
    SendUntilClosed(client);
    client.BufferBytes(const_cast<unsigned char *>(Pattern(300, 12).data()), 300);
    EXPECT_EQ(client.Closed, 1);

    // A socket whose sending side is shut fails every send with EPIPE.
    TTcpip shut;
    ASSERT_EQ(Connect(shut, "127.0.0.1", port), 1);
    Fd other(::accept(listener.Get(), nullptr, nullptr));
    ::shutdown(static_cast<int>(shut.Socket), SHUT_WR);
    shut.SendByte('x');
    EXPECT_EQ(shut.Closed, 1);
    struct sigaction now;
    ::sigaction(SIGPIPE, &old, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the library changed SIGPIPE's disposition";
}

// An application learns why Initialize failed from errno, where the system
// left it.
TEST(FailedOpen, AListenLeavesErrnoTellingWhy) {
    TTcpip first;
    const unsigned short port = Listen(first);
    ASSERT_NE(port, 0);
    TTcpip second;
    errno = 0;
    EXPECT_EQ(second.Initialize(port, 0), 0);
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST_F(Connected, AServerListensAgainAtOnceOnTheSamePort) {
    server.SendByte('x');
    // The server closes first, so its end of the connection lingers in TIME_WAIT.
    server.ClosePort();
    Receive(client);

    TTcpip again;
    EXPECT_EQ(again.Initialize(port, 0), 1);
}

// Names under "invalid" never resolve (RFC 6761): answered here, without a
// query leaving the machine. Each thread's lookup has storage of its own.
// Every connection waits in the listener's backlog, so a connection made at
// all tells that the name resolved.
TEST(HostNames, LookupsFromSeveralThreadsEachGetTheirOwnAnswer) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    unsigned short port = 0;
    Fd listener(RawListen(port, kThreads * kRounds));
    ASSERT_GE(listener.Get(), 0);
    std::vector<std::thread> lookers;
    for (int t = 0; t < kThreads; ++t) {
        lookers.emplace_back([port] {
            for (int i = 0; i < kRounds; ++i) {
                TTcpip good;
                EXPECT_EQ(Connect(good, "localhost", port), 1) << "localhost did not resolve";
                for (const char *name : {"nosuchhost.invalid", "NoSuchHost.INVALID.", "invalid"}) {
                    TTcpip bad;
                    EXPECT_EQ(Connect(bad, name, port), 0) << name << " resolved";
                    EXPECT_EQ(Field(bad.Socket), 0u);
                }
            }
        });
    }
    for (std::thread &t : lookers)
        t.join();
}

// What a machine without a hosts entry for its own name is made of, in
// namespaces of the test's own (the machine's files are untouched): a name
// no hosts entry knows, and a name server on loopback that never answers but
// keeps the queries that reach it.
enum Nameless { kAsNamed, kNoNamespace, kNoNameServer, kAsked, kWrongAddress };

bool WriteFile(const char *path, const std::string &text) {
    Fd file(::open(path, O_WRONLY | O_CLOEXEC));
    return file.Get() >= 0 && ::write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool BringLoopbackUp() {
    Fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(control.Get(), SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(control.Get(), SIOCSIFFLAGS, &request) == 0;
}

// Runs in a child process of its own: namespaces need a single thread.
Nameless InitializeOnANamelessMachine(const std::string &resolverFile) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET) != 0 ||
        !WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolverFile.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        ::sethostname("tcom-nameless", 13) != 0 || !BringLoopbackUp())
        return kNoNamespace;
    Fd nameServer(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in dns = Loopback(53);
    if (::bind(nameServer.Get(), reinterpret_cast<sockaddr *>(&dns), sizeof dns) != 0)
        return kNoNameServer;

    TTcpip port;
    port.Initialize(0, 0);
    char query[512];
    if (::recv(nameServer.Get(), query, sizeof query, 0) > 0)
        return kAsked;
    return std::strcmp(port.LocalAddress, "127.0.0.1") == 0 ? kAsNamed : kWrongAddress;
}

// A lookup of this machine's own name that went to a name server nobody
// answers would hold every Initialize (each adopted client, too) for the
// resolver's time-out.
TEST(HostNames, InitializeNeverAsksANameServerForThisMachinesName) {
    char resolverFile[] = "/tmp/tcom-resolv-XXXXXX";
    Fd file(::mkstemp(resolverFile));
    ASSERT_GE(file.Get(), 0);
    // One try of one second: were the name server asked, the test would
    // fail quickly rather than wait the usual ten seconds.
    const std::string conf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    ASSERT_EQ(::write(file.Get(), conf.data(), conf.size()), static_cast<ssize_t>(conf.size()));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(InitializeOnANamelessMachine(resolverFile));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::unlink(resolverFile);
    ASSERT_TRUE(WIFEXITED(status));
    switch (WEXITSTATUS(status)) {
    case kAsNamed: break;
    case kNoNamespace: GTEST_SKIP() << "could not enter user, mount, host-name and network namespaces of its own";
    case kNoNameServer: FAIL() << "could not stand in for a name server on 127.0.0.1:53";
    case kAsked: FAIL() << "Initialize asked the name server for this machine's name";
    case kWrongAddress: FAIL() << "LocalAddress is not the one interface's address, 127.0.0.1";
    default: FAIL() << "the child ended with " << WEXITSTATUS(status);
    }
}

int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    return count;
}

// An application that retries one port until its server comes up.
TEST(Descriptors, RetryingAConnectionThatIsRefusedLeaksNothing) {
    support::RefusingPort refusing;
    ASSERT_NE(refusing.Number(), 0);
    TTcpip port;
    const int before = OpenDescriptors();
    for (int attempt = 0; attempt < 1000; ++attempt)
        ASSERT_EQ(Connect(port, "127.0.0.1", refusing.Number()), 0);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Field(port.Socket), 0u);
}

// Waits until something listens on the port, or the process ends.
bool WaitListening(unsigned short port, Process &process) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && process.Running()) {
        Fd probe(RawConnect(port));
        if (probe.Get() >= 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool HaveSocat() { return RunToEnd({"sh", "-c", "command -v socat >/dev/null"}) == 0; }

TEST(Socat, AnEchoServerReturnsEveryByte) {
    if (!HaveSocat())
        GTEST_SKIP() << "socat is not installed (scripts/install-deps installs it)";
    for (int attempt = 0; attempt < 20; ++attempt) {
        const unsigned short port = support::FreePort();
        Process echo({"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "PIPE"});
        if (!WaitListening(port, echo))
            continue; // someone else took the port
        TTcpip client;
        ASSERT_EQ(Connect(client, "127.0.0.1", port), 1);
        const Bytes data = Pattern(2 * 1024 * 1024, 13);
        Bytes got;
        std::thread sender([&] { Send(client, data); });
        got = Receive(client, data.size());
        sender.join();
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        return;
    }
    FAIL() << "socat never listened";
}

TEST(Socat, AClientThatSendsAFileAndClosesIsReadToTheEnd) {
    if (!HaveSocat())
        GTEST_SKIP() << "socat is not installed (scripts/install-deps installs it)";
    char path[] = "/tmp/tcom-tcpip-XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    const Bytes data = Pattern(3 * 1024 * 1024 + 17, 14);
    ASSERT_EQ(::write(file, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(file);

    TTcpip server;
    const unsigned short port = Listen(server);
    ASSERT_NE(port, 0);
    Process sender({"socat", "-u", std::string("OPEN:") + path, "TCP4:127.0.0.1:" + std::to_string(port)});
    ASSERT_NE(Accept(server), 0);
    Bytes got = Receive(server);
    ::unlink(path);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(server.Closed, 1);
    EXPECT_EQ(server.Carrier(), 0);
}

} // namespace
