// Opening and closing a TCP/IP port on the scripted platform: listening,
// connecting, taking clients, adopting a socket.
#include <cstring>
#include <new>
#include <string>

#include "tcpip/fake_port.h"

namespace tcpip_test {
namespace {

using fake::Address;
using fake::Net;

// The fixture for all tests here. Each test starts from a freshly reset platform that knows two
// host names: "fakehost", which the platform gives as this machine's own name, and "server", the
// peer to connect to.
class Opening : public TcpipFake {
protected:
    void SetUp() override {
        // The base class resets the platform, so it has to run before the hosts are entered, or
        // they would be wiped again.
        TcpipFake::SetUp();
        // Two addresses, to show that the port takes the first one as its own: the tests expect
        // 10.1.2.3.
        Net().hosts["fakehost"] = {Address(10, 1, 2, 3), Address(10, 9, 9, 9)};
        Net().hosts["server"] = {Address(192, 168, 1, 20)};
    }

    // Fills the address fields with text no operation writes, to see which
    // of them an operation leaves alone.
    static void Scribble(TTcpip &port) {
        std::strcpy(port.ClientAddress, "untouched");
        std::strcpy(port.ClientName, "untouched");
        std::strcpy(port.LocalAddress, "untouched");
        port.LocalIP = 0x5a5a5a5a;
    }

    // Listens and takes the one waiting client, socket 500 from 192.168.7.9.
    static void TakeOneClient(TTcpip &port) {
        // A failed ASSERT returns only from this helper and not from the test, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(port.Initialize(2000, 0), 1);
        Net().clients = {{500, Address(192, 168, 7, 9)}};
        ASSERT_EQ(port.WaitClient(), 500);
    }
};

TEST_F(Opening, ANewPortHasNoSocketsAndEmptyAddressTexts) {
    // Built where garbage stood, as a port in reused memory is.
    alignas(TTcpip) unsigned char memory[sizeof(TTcpip)];
    // With every byte set to 'x', a field the constructor forgot would show up below as garbage
    // instead of passing by chance as zero.
    std::memset(memory, 'x', sizeof memory);
    TTcpip *port = new (memory) TTcpip;
    EXPECT_STREQ(port->ClientAddress, "");
    EXPECT_STREQ(port->ClientName, "");
    EXPECT_STREQ(port->LocalAddress, "");
    EXPECT_EQ(Field(port->LocalIP), 0u);
    EXPECT_EQ(Field(port->Socket), 0u);
    EXPECT_EQ(Field(port->ListenSocket), 0u);
    EXPECT_EQ(port->Closed, 0);
    EXPECT_EQ(port->Carrier(), 1);
    // An object built by placement new has to be destroyed by hand. Doing it before the log is
    // checked brings the destructor's own calls into the check.
    port->~TTcpip();
    EXPECT_TRUE(CallNames().empty()) << "a port that opened nothing closes nothing";
}

TEST_F(Opening, ListensOnEveryLocalAddressAndRecordsThisMachine) {
    TTcpip port;
    ASSERT_EQ(port.Initialize(2000, 0), 1);

    // CallNames leaves out WSAGetLastError, so the order checked here is that of the calls that do
    // the work.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"WSAStartup", "gethostname", "gethostbyname", "socket", "bind",
                                                     "ioctlsocket", "listen"}));
    const platform::SOCKET listener = fake::SocketHandle();
    EXPECT_EQ(Field(port.ListenSocket), listener);
    EXPECT_EQ(Field(port.Socket), 0u);
    EXPECT_EQ(fake::Calls("WSAStartup")[0].args[0], 0x0101u);
    EXPECT_EQ(fake::Calls("gethostname")[0].args[0], 64u);
    EXPECT_EQ(fake::Calls("gethostbyname")[0].data, Text("fakehost"));
    EXPECT_EQ(fake::Calls("socket")[0].args, (std::vector<std::uintptr_t>{AF_INET, SOCK_STREAM, 0}));
    // The port number goes out in network byte order, and INADDR_ANY is what makes the listener
    // answer on every local address. The 16 is the size of the address structure.
    EXPECT_EQ(fake::Calls("bind")[0].args,
              (std::vector<std::uintptr_t>{listener, AF_INET, platform::htons(2000), INADDR_ANY, 16}));
    // FIONBIO with 1 makes the listener non-blocking, so that an accept with no client waiting
    // returns at once instead of holding up the caller.
    EXPECT_EQ(fake::Calls("ioctlsocket")[0].args,
              (std::vector<std::uintptr_t>{listener, static_cast<std::uintptr_t>(FIONBIO), 1}));
    EXPECT_EQ(fake::Calls("listen")[0].args, (std::vector<std::uintptr_t>{listener, 1}));

    EXPECT_EQ(Field(port.LocalIP), Address(10, 1, 2, 3));
    EXPECT_STREQ(port.LocalAddress, "10.1.2.3");
    EXPECT_STREQ(port.ClientAddress, "0.0.0.0");
}

TEST_F(Opening, AddressTextsComeFirstOctetFirstAndFillTheirField) {
    // The longest dotted address there is: four octets of three digits and three dots make 15
    // characters, which with the ending zero need a field of 16. Four different octets also show
    // up a wrong order.
    Net().hosts["fakehost"] = {Address(255, 254, 253, 252)};
    TTcpip port;
    ASSERT_EQ(port.Initialize(1, 0), 1);
    EXPECT_STREQ(port.LocalAddress, "255.254.253.252");
    EXPECT_EQ(std::strlen(port.LocalAddress), 15u);
}

// Without an own address Initialize still listens, and says 0.0.0.0 rather
// than reading a lookup result that is not there.
TEST_F(Opening, AnOwnNameThatDoesNotResolveLeavesTheAddressZero) {
    struct Case {
        const char *what;
        std::string hostName;
        bool resolves;
        std::vector<platform::u_long> addresses;
    };
    // Longer than the 64 bytes that gethostname is given. The full name is entered as a host
    // below, but the port can only look up a shortened one, which no host has.
    const std::string longName(100, 'h');
    const Case cases[] = {
        {"unknown name", "fakehost", false, {}},
        {"no address", "fakehost", true, {}},
        {"name longer than the buffer", longName, true, {Address(10, 1, 2, 3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This also removes the hosts that SetUp entered, so "fakehost" is unknown unless the case
        // enters it again.
        fake::Reset();
        Net().hostName = c.hostName;
        if (c.resolves)
            Net().hosts[c.hostName] = c.addresses;
        TTcpip port;
        // With other text in the fields beforehand, the zeros below can only come from Initialize
        // itself.
        Scribble(port);
        EXPECT_EQ(port.Initialize(2000, 0), 1);
        EXPECT_EQ(Field(port.LocalIP), 0u);
        EXPECT_STREQ(port.LocalAddress, "0.0.0.0");
        EXPECT_EQ(fake::Count("listen"), 1);
        // A name cut short at the buffer is still a terminated text.
        EXPECT_LE(fake::Calls("gethostbyname")[0].data.size(), 63u);
    }
}

TEST_F(Opening, InitializeFailsAtEachStepAndKeepsWhatItMade) {
    struct Case {
        const char *what;
        void (*script)();
        // What the field holds after the failure: 0 if no socket was asked for yet, INVALID_SOCKET
        // if the making of it failed, and the new handle if a later step failed.
        std::uint32_t listenSocket;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"startup", [] { Net().startupFails = true; }, 0, {"WSAStartup"}},
        {"socket",
         [] { Net().newSockets = {INVALID_SOCKET}; },
         INVALID_SOCKET,
         {"WSAStartup", "gethostname", "gethostbyname", "socket"}},
        {"bind",
         [] { Net().bindError = 10048; },
         fake::SocketHandle(),
         {"WSAStartup", "gethostname", "gethostbyname", "socket", "bind"}},
        {"listen",
         [] { Net().listenError = 10048; },
         fake::SocketHandle(),
         {"WSAStartup", "gethostname", "gethostbyname", "socket", "bind", "ioctlsocket", "listen"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        Net().hosts["fakehost"] = {Address(10, 1, 2, 3)};
        c.script();
        TTcpip port;
        EXPECT_EQ(port.Initialize(2000, 0), 0);
        EXPECT_EQ(Field(port.ListenSocket), c.listenSocket);
        EXPECT_EQ(CallNames(), c.calls);
        // A listener that could not be bound or could not listen is still open when Initialize
        // returns 0. Its handle stays in ListenSocket, where ClosePort or the destructor finds it.
        EXPECT_EQ(fake::Count("closesocket"), 0);
        // Cleared so that the destructor, at the end of this turn, finds nothing to close.
        port.ListenSocket = 0;
    }
}

TEST_F(Opening, AdoptingASocketMakesItTheNonBlockingConnection) {
    TTcpip port;
    // A second argument other than 0 is a socket that is already connected. The port then makes no
    // listener: it records the local address, sets the socket non-blocking and keeps it in Socket.
    ASSERT_EQ(port.Initialize(2000, 77), 1);
    EXPECT_EQ(Field(port.Socket), 77u);
    EXPECT_EQ(Field(port.ListenSocket), 0u);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"WSAStartup", "gethostname", "gethostbyname", "ioctlsocket"}));
    EXPECT_TRUE(fake::SocketAt(77).nonBlocking);
    EXPECT_STREQ(port.LocalAddress, "10.1.2.3");
}

// The socket is non-blocking before it connects, so that the wait for the
// connection is one Abort can end.
TEST_F(Opening, ConnectsToANamedServerOnANonBlockingSocket) {
    TTcpip port;
    Scribble(port);
    ASSERT_EQ(port.ConnectServer(const_cast<char *>("server"), 8080), 1);

    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "connect", "select"}));
    EXPECT_EQ(Field(port.Socket), fake::SocketHandle());
    EXPECT_EQ(fake::Calls("connect")[0].args,
              (std::vector<std::uintptr_t>{fake::SocketHandle(), AF_INET, platform::htons(8080),
                                           Address(192, 168, 1, 20), 16}));
    EXPECT_TRUE(fake::SocketAt(port.Socket).nonBlocking);
    EXPECT_EQ(Field(port.ListenSocket), 0u);
    // ConnectServer writes none of the address fields. Unlike Initialize it never asks for this
    // machine's name, so whatever an earlier operation put there remains.
    EXPECT_STREQ(port.ClientAddress, "untouched");
    EXPECT_STREQ(port.ClientName, "untouched");
    EXPECT_STREQ(port.LocalAddress, "untouched");
    EXPECT_EQ(Field(port.LocalIP), 0x5a5a5a5au);
}

// The first character alone decides: a digit means a dotted address, and no
// name lookup is made, even when the text is no address at all.
TEST_F(Opening, AHostBeginningWithADigitIsReadAsAnAddress) {
    struct Case {
        const char *host;
        platform::u_long address;
    };
    const Case cases[] = {
        {"10.20.30.40", Address(10, 20, 30, 40)},
        {"999.1.1.1", INADDR_NONE},
        {"1server", INADDR_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        fake::Reset();
        // "1server" is a name that a lookup would find. That the connection still goes to
        // INADDR_NONE shows that the name was not looked up.
        Net().hosts["1server"] = {Address(10, 0, 0, 1)};
        // inet_addr answers INADDR_NONE for text it cannot read. ConnectServer passes that on to
        // connect all the same, so the failure has to come from the connection attempt, which is
        // scripted here.
        if (c.address == INADDR_NONE)
            Net().connectError = 10049; // WSAEADDRNOTAVAIL
        TTcpip port;
        // ConnectServer takes a char pointer that is not const, so it gets a writable copy of the
        // name.
        std::string host = c.host;
        EXPECT_EQ(port.ConnectServer(host.data(), 80), c.address == INADDR_NONE ? 0 : 1);
        EXPECT_EQ(fake::Count("gethostbyname"), 0);
        ASSERT_EQ(fake::Count("inet_addr"), 1);
        EXPECT_EQ(fake::Calls("inet_addr")[0].data, Text(c.host));
        EXPECT_EQ(fake::Calls("connect")[0].args[3], c.address);
        port.Socket = 0;
    }
}

// Whatever step fails, the port is left as the call found it: a socket the
// call made and could not connect is closed again, and a connection the port
// held before stays its connection.
TEST_F(Opening, ConnectServerThatFailsLeavesThePortAsItWas) {
    struct Case {
        const char *what;
        const char *host;
        void (*script)();
        std::vector<std::string> calls;
    };
    // Each list of calls ends at the step that failed. An empty host fails before any lookup, and
    // only the connect case has a socket to close, since in the others none was made.
    const Case cases[] = {
        {"startup", "server", [] { Net().startupFails = true; }, {"WSAStartup"}},
        {"empty host", "", [] {}, {"WSAStartup"}},
        {"unknown name", "nowhere", [] {}, {"WSAStartup", "gethostbyname"}},
        {"name without address", "empty", [] { Net().hosts["empty"] = {}; }, {"WSAStartup", "gethostbyname"}},
        {"socket", "server", [] { Net().newSockets = {INVALID_SOCKET}; }, {"WSAStartup", "gethostbyname", "socket"}},
        {"connect",
         "server",
         [] { Net().connectError = 10061; },
         {"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "connect", "select", "closesocket"}},
    };
    // Each failure is tried on a port without a connection and on one that holds socket 55. In
    // both, Socket must come out as it went in.
    for (std::uint32_t before : {0u, 55u}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            fake::Reset();
            Net().hosts["server"] = {Address(192, 168, 1, 20)};
            c.script();
            TTcpip port;
            port.Socket = before;
            std::string host = c.host;
            EXPECT_EQ(port.ConnectServer(host.data(), 80), 0);
            EXPECT_EQ(Field(port.Socket), before);
            EXPECT_EQ(CallNames(), c.calls);
            if (fake::Count("closesocket") != 0) {
                // The one socket closed must be the one that connect was tried on, and not the 55
                // that the port held before.
                EXPECT_EQ(fake::Calls("closesocket")[0].args[0], fake::Calls("connect")[0].args[0]);
            }
            // Keeps the destructor from closing 55, a handle that this test only made up.
            port.Socket = 0;
        }
    }
}

// The connection attempt goes on in the system, which ends it (connected,
// refused, or its own time-out passed); meanwhile ConnectServer sleeps in a
// select on the socket of a millisecond at a time, testing Abort after each.
TEST_F(Opening, ConnectServerWaitsInTheSystemForTheConnection) {
    struct Case {
        const char *what;
        int waits;      // selects whose time runs out before the attempt ends
        int refusal;    // how it ends: 0 connected, else this error
        int abortAfter; // selects after which Abort is set (0: never)
        int waitError;  // of the first select
        unsigned short result;
        int selects;
    };
    // The select that sees the end comes after those that ran out, so two waits make 3 selects.
    // The interrupted case also makes 3: one fails with WSAEINTR, one runs out and one finds the
    // connection. An interrupted select therefore counts as a wait and not as a failure.
    const Case cases[] = {
        {"connected at once", 0, 0, 0, 0, 1, 1},         {"connected after two waits", 2, 0, 0, 0, 1, 3},
        {"refused after a wait", 1, 10061, 0, 0, 0, 2},  {"timed out by the system", 3, 10060, 0, 0, 0, 4},
        {"a wait interrupted", 1, 0, 0, WSAEINTR, 1, 3}, {"Abort set during the wait", 100, 0, 3, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        Net().hosts["server"] = {Address(192, 168, 1, 20)};
        Net().connectWaits = c.waits;
        Net().connectError = c.refusal;
        // The handle is asked for in advance, so that its first select can be scripted before
        // ConnectServer makes the socket.
        const platform::SOCKET made = fake::SocketHandle();
        fake::SocketAt(made).waitError = c.waitError;
        TTcpip port;
        fake::OnCall([&](const fake::Call &call) {
            if (call.name != "select")
                return;
            // The error is lifted at the second select, so that only the first one is interrupted.
            if (fake::Count("select") == 2)
                fake::SocketAt(made).waitError = 0;
            // Setting Abort from inside the call stands for another thread or a handler doing so
            // while ConnectServer sleeps. In that case 100 waits are scripted, but the third
            // select is the last.
            if (fake::Count("select") == c.abortAfter)
                port.Abort = 1;
        });
        EXPECT_EQ(port.ConnectServer(const_cast<char *>("server"), 80), c.result);
        EXPECT_EQ(fake::Count("select"), c.selects);
        // No socket is watched for reading. On Winsock a finished connection shows in the write
        // set and a refused one in the failed set, so both must be watched. The 1000 microseconds
        // are the millisecond for which Abort may go unnoticed.
        for (const auto &wait : Selects())
            EXPECT_EQ(wait, (std::vector<std::uintptr_t>{0, made, made, 1000}));
        EXPECT_EQ(Field(port.Socket), c.result == 1 ? made : 0u);
        // After a refusal or an abort the socket is closed again, and the port, which held none
        // before, is left with 0.
        EXPECT_EQ(fake::Count("closesocket"), c.result == 1 ? 0 : 1);
        port.Socket = 0;
    }
}

TEST_F(Opening, ANewConnectionReplacesTheOldOneWithoutClosingIt) {
    TTcpip port;
    port.Socket = 55;
    port.InCount = 3;
    port.OutCount = 4;
    ASSERT_EQ(port.ConnectServer(const_cast<char *>("server"), 80), 1);
    EXPECT_EQ(Field(port.Socket), fake::SocketHandle());
    // The port forgets handle 55 but leaves it open, so closing it is up to whoever still knows
    // it. The buffer counts stay as well, unlike in WaitClient, which empties the buffers for a
    // new client.
    EXPECT_FALSE(fake::SocketAt(55).closed);
    EXPECT_EQ(port.InCount, 3);
    EXPECT_EQ(port.OutCount, 4);
}

// The new client starts with empty buffers: what the earlier one left unread
// or unsent is not the new one's.
TEST_F(Opening, WaitClientTakesOneWaitingClient) {
    TTcpip port;
    ASSERT_EQ(port.Initialize(2000, 0), 1);
    port.InCount = 3;
    port.InIndex = 5;
    port.OutCount = 4;
    // Empties the log, so that the accept of WaitClient is its first entry. It has to come before
    // the client is entered, which it would wipe. The port itself keeps its listener.
    fake::Reset();
    Net().clients = {{500, Address(192, 168, 7, 9)}};

    EXPECT_EQ(port.WaitClient(), 500);
    EXPECT_EQ(port.InCount, 0);
    EXPECT_EQ(port.InIndex, 0);
    EXPECT_EQ(port.OutCount, 0);
    EXPECT_EQ(Field(port.Socket), 500u);
    EXPECT_STREQ(port.ClientAddress, "192.168.7.9");
    // ClientName gets the same dotted text as ClientAddress, and not a host name.
    EXPECT_STREQ(port.ClientName, "192.168.7.9");
    EXPECT_EQ(fake::Calls("accept")[0].args, (std::vector<std::uintptr_t>{port.ListenSocket, 16}));
    EXPECT_TRUE(fake::SocketAt(500).nonBlocking);
}

TEST_F(Opening, TwoWaitingClientsAreTakenOneCallEach) {
    TTcpip port;
    ASSERT_EQ(port.Initialize(2000, 0), 1);
    Net().clients = {{500, Address(192, 168, 7, 9)}, {501, Address(10, 0, 0, 8)}};

    // Clients are taken in the order they wait. The second call puts 501 in place of 500 without
    // closing it, so a caller that wants to go on serving the first client must keep the returned
    // handle.
    EXPECT_EQ(port.WaitClient(), 500);
    EXPECT_EQ(port.WaitClient(), 501);
    EXPECT_EQ(Field(port.Socket), 501u);
    EXPECT_STREQ(port.ClientAddress, "10.0.0.8");
    EXPECT_STREQ(port.ClientName, "10.0.0.8");
    EXPECT_FALSE(fake::SocketAt(500).closed);
}

TEST_F(Opening, WaitClientWithNoClientDropsTheConnectionFieldButNotTheSocket) {
    TTcpip port;
    ASSERT_NO_FATAL_FAILURE(TakeOneClient(port));
    port.InCount = 3;
    port.OutCount = 4;

    // Asking for a client while one is connected gives up the connection held, even if nobody is
    // waiting: Socket becomes 0 while 500 stays open. Buffers and address text change only when a
    // client is taken, so they still tell of the old one.
    EXPECT_EQ(port.WaitClient(), 0);
    EXPECT_EQ(Field(port.Socket), 0u);
    EXPECT_EQ(port.InCount, 3);
    EXPECT_EQ(port.OutCount, 4);
    EXPECT_FALSE(fake::SocketAt(500).closed);
    EXPECT_STREQ(port.ClientAddress, "192.168.7.9");
}

// A handle the 16-bit result cannot carry is closed, never cut down: the low
// 16 bits would name some other socket.
TEST_F(Opening, AClientHandleAbove65535IsClosedAndNotTaken) {
    TTcpip port;
    ASSERT_EQ(port.Initialize(2000, 0), 1);
    port.Socket = 55;
    fake::Reset();
    // 70000 is 65536 + 4464, so its low 16 bits would name socket 4464. The second client shows
    // that the refused one does not block the queue.
    Net().clients = {{70000, Address(192, 168, 7, 9)}, {501, Address(10, 0, 0, 8)}};

    // The result is 0, just as when nobody waits, so the caller cannot tell the two apart and
    // simply asks again.
    EXPECT_EQ(port.WaitClient(), 0);
    EXPECT_EQ(Field(port.Socket), 0u);
    // The single closesocket is for the new client. The 55 held before is dropped from the port
    // but not closed.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"accept", "closesocket"}));
    EXPECT_TRUE(fake::SocketAt(70000).closed);
    // Still the text that Initialize wrote, because the address of a client that is not taken is
    // not recorded.
    EXPECT_STREQ(port.ClientAddress, "0.0.0.0");

    EXPECT_EQ(port.WaitClient(), 501);
    EXPECT_EQ(Field(port.Socket), 501u);
}

TEST_F(Opening, WaitClientOnAPortThatNeverListenedTakesNothing) {
    TTcpip port;
    // ListenSocket is 0 here, and WaitClient then returns without calling accept.
    EXPECT_EQ(port.WaitClient(), 0);
    EXPECT_EQ(Field(port.Socket), 0u);
    EXPECT_EQ(fake::Count("accept"), 0);
}

TEST_F(Opening, ClosePortClosesBothSocketsOnceAndNothingElse) {
    TTcpip port;
    ASSERT_NO_FATAL_FAILURE(TakeOneClient(port));
    // Closed and the two counts get values of their own, so that it shows if ClosePort resets
    // them.
    port.Closed = 1;
    port.InCount = 5;
    port.OutCount = 6;
    fake::Reset();

    port.ClosePort();
    EXPECT_EQ(fake::Calls("closesocket").size(), 2u);
    // The connection is closed first and the listener after it.
    EXPECT_EQ(fake::Calls("closesocket")[0].args[0], 500u);
    EXPECT_EQ(fake::Calls("closesocket")[1].args[0], fake::SocketHandle());
    EXPECT_EQ(Field(port.Socket), 0u);
    EXPECT_EQ(Field(port.ListenSocket), 0u);
    EXPECT_EQ(port.Closed, 1);
    EXPECT_EQ(port.InCount, 5);
    EXPECT_EQ(port.OutCount, 6);
    // The 6 bytes counted in OutCount are not sent by ClosePort. A caller that wants them to go
    // out has to send them before closing.
    EXPECT_EQ(fake::Count("send"), 0);

    // The first call left 0 in both fields, so the second finds nothing to close. This also keeps
    // the destructor from closing a handle twice.
    port.ClosePort();
    EXPECT_EQ(fake::Count("closesocket"), 2);
}

TEST_F(Opening, TheDestructorClosesWhatThePortHolds) {
    {
        TTcpip port;
        ASSERT_EQ(port.ConnectServer(const_cast<char *>("server"), 80), 1);
    }
    EXPECT_TRUE(fake::SocketAt(fake::SocketHandle()).closed);
}

// Once the peer is gone the object stays closed: a later connection through
// it neither reads nor sends, whether a read or a send found the close.
TEST_F(Opening, ClosedOutlivesClosePortAndANewConnection) {
    struct Case {
        const char *what;
        void (*findClose)(TTcpip &port);
    };
    const Case cases[] = {
        {"a read found it",
         [](TTcpip &port) {
             // The read that BytesReady makes meets the end of the stream. It reports 0 bytes and
             // sets Closed.
             fake::SocketAt(port.Socket).recvs = {fake::PeerCloses()};
             EXPECT_EQ(port.BytesReady(), 0);
         }},
        {"a send found it",
         [](TTcpip &port) {
             // Input is still waiting when the send fails, which shows that unread data does not
             // keep the port from being marked as closed.
             fake::SocketAt(port.Socket).recvs = {fake::Delivers(Text("last"))};
             fake::SocketAt(port.Socket).sends = {fake::Resets()};
             port.SendByte('!');
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        Net().hosts["server"] = {Address(192, 168, 1, 20)};
        TTcpip port;
        ASSERT_EQ(port.ConnectServer(const_cast<char *>("server"), 80), 1);
        c.findClose(port);
        ASSERT_EQ(port.Closed, 1);
        port.ClosePort();

        // The connection itself succeeds and the port holds a socket again, but ConnectServer does
        // not clear Closed. To talk to a peer again a program needs a new TTcpip object.
        ASSERT_EQ(port.ConnectServer(const_cast<char *>("server"), 80), 1);
        // Empties the log, so that the check at the end sees only what the calls below do. The
        // input is entered afterwards, since the reset would remove it.
        fake::Reset();
        // There is something to read on the new socket, so the zeros below mean that the port did
        // not ask, and not that nothing had come.
        fake::SocketAt(port.Socket).recvs = {fake::Delivers(Text("late"))};
        unsigned char data[] = "xyz";
        EXPECT_EQ(port.Closed, 1);
        EXPECT_EQ(port.Carrier(), 0);
        EXPECT_EQ(port.BytesReady(), 0);
        EXPECT_EQ(port.ReadByte(), 0);
        EXPECT_EQ(port.ReadBytes(data, 3), 0);
        port.SendByte('a');
        port.SendBytes(data, 3);
        port.BufferBytes(data, 3);
        port.UnbufferBytes();
        // The raw log is checked and not CallNames, so not even a WSAGetLastError may have been
        // made.
        EXPECT_TRUE(fake::Log().empty());
        port.Socket = 0;
    }
}

} // namespace
} // namespace tcpip_test
