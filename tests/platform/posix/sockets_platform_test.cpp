// The POSIX socket calls themselves, on real loopback sockets: the WinSock
// codes they leave, per thread; the lookup's result shape and storage;
// FIONBIO; calls that a signal interrupts.
//
// The system headers come before api.h, as in the implementation.
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/api.h"
#include "support/ports.h"

namespace {

using namespace std::chrono_literals;

// WinSock numbers rather than errno values: the tests compare WSAGetLastError with these, so a
// POSIX error that reaches the caller untranslated shows up as a mismatch.
constexpr int kWouldBlock = 10035;
constexpr int kConnectionReset = 10054;
constexpr int kNotConnected = 10057;
constexpr int kConnectionRefused = 10061;
constexpr int kInvalidArgument = 10022;
constexpr int kHostNotFound = 11001;

// The port comes in host order and is swapped here, while inet_addr already returns network order
// and must not be swapped again. Port 0 is allowed and, given to bind, lets the system choose a
// free one.
platform::sockaddr_in Loopback(unsigned short port) {
    platform::sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = platform::htons(port);
    address.sin_addr.s_addr = platform::inet_addr("127.0.0.1");
    return address;
}

// The calls take the generic address type, so the IPv4 structure is passed through a cast and its
// real size goes along as a separate argument.
const platform::sockaddr *Generic(const platform::sockaddr_in &address) {
    return reinterpret_cast<const platform::sockaddr *>(&address);
}

// A listener on a port the system picks, a client connected to it and the
// server's end of that connection.
struct Connection {
    // Everything runs on one thread: once listen has been called, the kernel completes the
    // client's handshake by itself, so connect can return before accept is called. A test
    // assertion that returns early is not possible in a constructor, so the outcome is left in the
    // fields for the test to check.
    Connection() {
        listener = platform::socket(AF_INET, SOCK_STREAM, 0);
        platform::sockaddr_in any = Loopback(0);
        platform::bind(listener, Generic(any), sizeof any);
        platform::listen(listener, 1);
        ::sockaddr_in bound;
        // Goes in as the room available in bound and comes back as the length used. The system's
        // own getsockname is asked because only after bind is the chosen port known.
        socklen_t length = sizeof bound;
        ::getsockname(static_cast<int>(listener), reinterpret_cast<::sockaddr *>(&bound), &length);
        // The system reports the port in network order; it is kept in host order because Loopback
        // swaps it again.
        port = ntohs(bound.sin_port);
        client = platform::socket(AF_INET, SOCK_STREAM, 0);
        platform::sockaddr_in target = Loopback(port);
        connected = platform::connect(client, Generic(target), sizeof target);
        // accept reads this as the capacity of peer and overwrites it with the length of the
        // address it stored, which the first test expects to be 16.
        int size = sizeof peer;
        server = platform::accept(listener, reinterpret_cast<platform::sockaddr *>(&peer), &size);
        peerLength = size;
    }
    // Closes whatever is still open. A test that closes one of these sockets itself must set the
    // field to INVALID_SOCKET, or the same descriptor number would be closed a second time here.
    ~Connection() {
        for (platform::SOCKET s : {client, server, listener})
            if (s != INVALID_SOCKET)
                platform::closesocket(s);
    }

    platform::SOCKET listener;
    platform::SOCKET client;
    platform::SOCKET server;
    platform::sockaddr_in peer{};
    int peerLength = 0;
    // What connect returned: 0 on success.
    int connected = -1;
    unsigned short port = 0;
};

TEST(Sockets, AConnectionIsMadeAndTheClientAddressReported) {
    Connection c;
    ASSERT_EQ(c.connected, 0);
    ASSERT_NE(c.server, INVALID_SOCKET);
    EXPECT_EQ(c.peerLength, 16);
    EXPECT_EQ(c.peer.sin_family, AF_INET);
    EXPECT_EQ(c.peer.sin_addr.s_addr, platform::inet_addr("127.0.0.1"));

    EXPECT_EQ(platform::send(c.client, "abc", 3, 0), 3);
    char got[8];
    EXPECT_EQ(platform::recv(c.server, got, sizeof got, 0), 3);
    EXPECT_EQ(std::string(got, 3), "abc");

    // Read back through the system call, since the option is set inside the platform layer.
    // Systems may report any non-zero number for an option that is on, hence the comparison with
    // 0.
    int reuse = 0;
    socklen_t size = sizeof reuse;
    ::getsockopt(static_cast<int>(c.listener), SOL_SOCKET, SO_REUSEADDR, &reuse, &size);
    EXPECT_NE(reuse, 0);
}

// One connection and one spare socket are led through four failures in turn, and the code is read
// straight after each failing call, before another call can replace it.
TEST(Sockets, EachFailureLeavesItsWinSockCode) {
    Connection c;
    platform::u_long on = 1;
    // Without this the recv below would block for good, because the client has sent nothing.
    ASSERT_EQ(platform::ioctlsocket(c.server, FIONBIO, &on), 0);
    char byte;
    EXPECT_EQ(platform::recv(c.server, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), kWouldBlock);

    support::RefusingPort refusing;
    platform::SOCKET lonely = platform::socket(AF_INET, SOCK_STREAM, 0);
    platform::sockaddr_in target = Loopback(refusing.Number());
    EXPECT_EQ(platform::connect(lonely, Generic(target), sizeof target), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), kConnectionRefused);
    // The refused connect left this socket without a peer, so the same handle now gives a second,
    // different code.
    EXPECT_EQ(platform::recv(lonely, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), kNotConnected);
    platform::closesocket(lonely);

    // A client that resets: the server's next recv reports it.
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(c.client), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // Linger is on with a time of zero, so this close sends a reset. An ordinary close would make
    // the server's recv return 0, the orderly end, and not an error.
    platform::closesocket(c.client);
    c.client = INVALID_SOCKET;
    int got = 0;
    // The reset may take a moment to arrive, and until then the non-blocking recv reports that it
    // would block. The loop retries for 5000 rounds of 1 ms, about five seconds, and stops at any
    // other result. The code is read only after recv has failed, so it belongs to that same call.
    for (int i = 0; i < 5000 && (got = platform::recv(c.server, &byte, 1, 0)) == SOCKET_ERROR &&
                    platform::WSAGetLastError() == kWouldBlock;
         ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(got, SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), kConnectionReset);
}

// The second thread has to fail with a different code, 10022 against 10035; with equal codes a
// value shared between threads would go unnoticed. The join comes before the last check so that
// the other failure has surely happened by then.
TEST(Sockets, TheLastErrorBelongsToTheThreadThatFailed) {
    Connection c;
    platform::u_long on = 1;
    platform::ioctlsocket(c.server, FIONBIO, &on);
    char byte;
    ASSERT_EQ(platform::recv(c.server, &byte, 1, 0), SOCKET_ERROR);
    std::thread other([] {
        platform::u_long any = 1;
        EXPECT_EQ(platform::ioctlsocket(INVALID_SOCKET, static_cast<platform::SocketCommand>(0x1234), &any),
                  SOCKET_ERROR);
        EXPECT_EQ(platform::WSAGetLastError(), kInvalidArgument);
    });
    other.join();
    EXPECT_EQ(platform::WSAGetLastError(), kWouldBlock);
}

// The flag is read from the descriptor with fcntl, so the test sees the kernel's state and not
// just the return value of ioctlsocket.
TEST(Sockets, FionbioSwitchesBlockingBothWays) {
    Connection c;
    const int fd = static_cast<int>(c.server);
    platform::u_long value = 1;
    ASSERT_EQ(platform::ioctlsocket(c.server, FIONBIO, &value), 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    value = 0;
    ASSERT_EQ(platform::ioctlsocket(c.server, FIONBIO, &value), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

// An empty handler is needed: SIGUSR1 would end the process by default, and an ignored signal
// would not interrupt recv at all.
void Ignore(int) {}

// A signal that arrives while recv blocks must not end it as a failure.
TEST(Sockets, ABlockingReceiveOutlastsSignals) {
    struct sigaction quiet;
    // Keeps the previous handling of SIGUSR1, which is put back at the end so that later tests in
    // this process are not affected.
    struct sigaction old;
    std::memset(&quiet, 0, sizeof quiet);
    quiet.sa_handler = Ignore; // no SA_RESTART: the system call returns EINTR
    ::sigaction(SIGUSR1, &quiet, &old);

    Connection c;
    // Atomic because the main thread polls it while the reader runs. The plain got is read only
    // after join, which orders the two accesses.
    std::atomic<bool> done{false};
    int got = 0;
    std::thread reader([&] {
        char byte;
        got = platform::recv(c.server, &byte, 1, 0);
        done = true;
    });
    // Up to 20 signals, 5 ms apart, cover about 100 ms, so some should land while recv is blocked
    // even if the reader starts late.
    for (int i = 0; i < 20 && !done; ++i) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(done) << "recv ended early";
    // Sent only after done has been checked, as this byte is what lets recv finish.
    platform::send(c.client, "x", 1, 0);
    reader.join();
    EXPECT_EQ(got, 1);
    ::sigaction(SIGUSR1, &old, nullptr);
}

// select rewrites the sets it is given, leaving only the ready sockets, so the tests build a fresh
// set before each call.
platform::fd_set Only(platform::SOCKET s) {
    platform::fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = s;
    return set;
}

// select over poll, as WinSock's: each set keeps only its ready sockets, the
// time-out is honoured, and a non-blocking connect ends in the write set or,
// refused, in the failed set alone.
TEST(Select, ReportsWhatIsReadyAndWaitsNoLongerThanAsked) {
    Connection c;
    ASSERT_EQ(c.connected, 0);
    // The second field counts microseconds, so 1000 is one millisecond.
    const platform::timeval millisecond{0, 1000};

    platform::fd_set readable = Only(c.server);
    platform::fd_set writable = Only(c.client);
    // The result counts ready sockets over all the sets: the client can be written to and the
    // server has nothing to read, which gives 1.
    EXPECT_EQ(platform::select(0, &readable, &writable, nullptr, &millisecond), 1);
    EXPECT_EQ(readable.fd_count, 0u) << "nothing to read yet";
    EXPECT_EQ(writable.fd_count, 1u);

    readable = Only(c.server);
    const auto start = std::chrono::steady_clock::now();
    // 100000 microseconds is 100 ms; the check below accepts 90 ms to leave room for timer
    // granularity.
    const platform::timeval tenth{0, 100000};
    EXPECT_EQ(platform::select(0, &readable, nullptr, nullptr, &tenth), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms) << "the wait sleeps its time out";

    ASSERT_EQ(platform::send(c.client, "x", 1, 0), 1);
    readable = Only(c.server);
    // A null time-out waits without limit, which is fine here because the byte is already on its
    // way.
    EXPECT_EQ(platform::select(0, &readable, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(readable.fd_count, 1u);
    EXPECT_EQ(readable.fd_array[0], c.server);

    // The peer's close is something to read: recv answers at once.
    platform::closesocket(c.client);
    c.client = INVALID_SOCKET;
    char got[4];
    // Takes the x sent earlier out of the way, so that only the close can make the socket readable
    // in the next select.
    ASSERT_EQ(platform::recv(c.server, got, sizeof got, 0), 1);
    readable = Only(c.server);
    EXPECT_EQ(platform::select(0, &readable, nullptr, nullptr, &millisecond), 1);

    // A listener with no client waiting has nothing to read.
    platform::fd_set listening = Only(c.listener);
    EXPECT_EQ(platform::select(0, &listening, nullptr, nullptr, &millisecond), 0);
}

TEST(Select, ANonBlockingConnectEndsWritableOrFailed) {
    Connection c;
    platform::u_long on = 1;
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        support::RefusingPort refusing;
        platform::SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(platform::ioctlsocket(s, FIONBIO, &on), 0);
        platform::sockaddr_in target = Loopback(refused ? refusing.Number() : c.port);
        // On loopback the attempt may succeed at once even on a non-blocking socket, so both a
        // result of 0 and a pending connect are handled.
        int result = platform::connect(s, Generic(target), sizeof target);
        if (result != 0) {
            ASSERT_EQ(platform::WSAGetLastError(), kWouldBlock) << "the attempt goes on, as WinSock says";
            platform::fd_set connected = Only(s);
            platform::fd_set failed = Only(s);
            // Waits until the attempt is decided. The socket is in both sets, yet the result must
            // be 1: it may be reported in one of them only.
            ASSERT_EQ(platform::select(0, nullptr, &connected, &failed, nullptr), 1);
            EXPECT_EQ(connected.fd_count, refused ? 0u : 1u);
            EXPECT_EQ(failed.fd_count, refused ? 1u : 0u);
        } else {
            EXPECT_FALSE(refused);
        }
        platform::closesocket(s);
    }
}

TEST(Select, ASetOfMoreThanSixtyFourSocketsIsRefused) {
    platform::fd_set tooMany{};
    // One more than the limit of 64. The time-out of zero keeps the call from waiting should the
    // set be accepted.
    tooMany.fd_count = 65;
    const platform::timeval none{0, 0};
    EXPECT_EQ(platform::select(0, &tooMany, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(platform::WSAGetLastError(), kInvalidArgument);
}

TEST(Lookup, ANameYieldsItsIPv4AddressesInNetworkOrder) {
    platform::hostent *host = platform::gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    // Compared byte by byte: in network order 127 comes first in memory whatever the byte order of
    // the machine.
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], loopback, 4), 0);
    EXPECT_NE(host->h_name, nullptr);
    EXPECT_EQ(host->h_aliases[0], nullptr);
}

// The other thread makes a successful lookup and then a failed one, and neither may disturb the
// first result. Only the value of theirs is compared; it is not followed, since its thread has
// ended by then.
TEST(Lookup, EachThreadKeepsItsOwnResult) {
    platform::hostent *mine = platform::gethostbyname("localhost");
    ASSERT_NE(mine, nullptr);
    platform::hostent *theirs = nullptr;
    std::thread other([&] {
        theirs = platform::gethostbyname("localhost");
        EXPECT_EQ(platform::gethostbyname("nosuchhost.invalid"), nullptr);
    });
    other.join();
    EXPECT_NE(mine, theirs);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(mine->h_addr_list[0], loopback, 4), 0);
}

// This machine's name, in any case, yields the IPv4 addresses of the
// interfaces that are up, as Windows answers it: loopback last, so that the
// first is the one other machines reach it by. The answer comes from the
// interfaces, whatever the hosts file says.
TEST(Lookup, ThisMachinesNameYieldsItsInterfacesAddresses) {
    std::vector<std::uint32_t> expected;
    ifaddrs *interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    // Two passes over the same list put the loopback addresses last: interfaces listed as lo, eth0
    // give eth0, lo. An entry may have no address, so the null test comes before the family is
    // read.
    for (bool loopback : {false, true})
        for (ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next)
            if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) != 0 &&
                ((i->ifa_flags & IFF_LOOPBACK) != 0) == loopback)
                expected.push_back(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
    ::freeifaddrs(interfaces);

    char own[256] = {};
    // The buffer is zeroed and one byte is held back, so the name is terminated even if
    // gethostname cuts it short.
    ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
    std::string shouted = own;
    for (char &c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string &name : {std::string(own), shouted}) {
        SCOPED_TRACE(name);
        platform::hostent *host = platform::gethostbyname(name.c_str());
        ASSERT_NE(host, nullptr);
        std::vector<std::uint32_t> got;
        // The list ends with a null pointer. Each entry is a plain char pointer, so its four bytes
        // are copied out and not read through a cast that could be misaligned.
        for (char **a = host->h_addr_list; *a != nullptr; ++a) {
            std::uint32_t address;
            std::memcpy(&address, *a, 4);
            got.push_back(address);
        }
        // Comparing whole vectors checks the order and the number of addresses as well as their
        // values.
        EXPECT_EQ(got, expected);
        EXPECT_STREQ(host->h_name, name.c_str());
    }
}

// Names that cannot exist fail here, without a query leaving the machine.
TEST(Lookup, NamesThatCannotResolveFailAtOnce) {
    // The cases cover the empty name, the reserved invalid domain in mixed case and with a final
    // dot, empty labels, a label of 64 characters where DNS allows 63, and whole names beyond the
    // 253 it allows.
    const std::string cases[] = {
        "",
        "nosuchhost.invalid",
        "NOSUCHHOST.Invalid.",
        "invalid",
        "a..b",
        ".leading",
        std::string(64, 'x') + ".example",
        std::string(254, 'y'),
        std::string(10000, 'z'),
    };
    for (const std::string &name : cases) {
        // Cut to 40 characters so that a failure does not print the name of 10000.
        SCOPED_TRACE(name.substr(0, 40));
        EXPECT_EQ(platform::gethostbyname(name.c_str()), nullptr);
        EXPECT_EQ(platform::WSAGetLastError(), kHostNotFound);
    }
}

TEST(Lookup, DottedTextsReadAsWinSockReadsThem) {
    // Copying the bytes in written order builds the expected value without assuming the byte order
    // of the machine.
    const unsigned char bytes[4] = {10, 1, 2, 3};
    platform::u_long address;
    std::memcpy(&address, bytes, 4);
    EXPECT_EQ(platform::inet_addr("10.1.2.3"), address);
    // INADDR_NONE is the answer both for a part above 255 and for a text that merely starts with a
    // digit.
    EXPECT_EQ(platform::inet_addr("999.1.1.1"), INADDR_NONE);
    EXPECT_EQ(platform::inet_addr("1nosuchhost"), INADDR_NONE);
}

} // namespace
