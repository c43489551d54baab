// tcomcat as a server people put in front of a program or a device, tried
// with the clients they use (nc, socat, Python sockets): the end of a
// client's input, a program per client, a busy port, a burst of clients,
// what came before a client, signals, a connect that gets no answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "harness_posix.h"
#include "support/pty.h"

namespace {

using namespace harness;

const char kBusy[] = "tcomcat: busy, serving another client\r\n";

class Server : public ::testing::Test {
protected:
    std::uint16_t port = FreePort();
    std::string Listening() const { return "tcp-listen:" + std::to_string(port); }
    std::string Port() const { return std::to_string(port); }

    // Connects, sends `text`, ends its stream and reads the answer to its end.
    Bytes Ask(const std::string &text) {
        int client = Connect(port);
        if (client < 0)
            return Text("(no connection)");
        WriteAll(client, Text(text));
        shutdown(client, SHUT_WR);
        Bytes answer = ReadToEnd(client);
        close(client);
        return answer;
    }
};

// A client that sends its request and ends its input still gets its reply:
// sort answers only once its input has ended.
TEST_F(Server, TheEndOfAClientsInputReachesTheProgramAndTheReplyComesBack) {
    std::string python = "/usr/bin/python3";
    struct Client {
        const char *name;
        std::string command;
    };
    const Client clients[] = {
        {"nc", "printf 'b\\na\\n' | nc -N 127.0.0.1 " + Port()},
        {"socat", "printf 'b\\na\\n' | socat - TCP:127.0.0.1:" + Port()},
        {"python", python +
                       " -c \"import socket, sys\n"
                       "s = socket.create_connection(('127.0.0.1', " +
                       Port() +
                       "))\n"
                       "s.sendall(b'b\\na\\n'); s.shutdown(socket.SHUT_WR)\n"
                       "while True:\n"
                       "    d = s.recv(4096)\n"
                       "    if not d: break\n"
                       "    sys.stdout.buffer.write(d)\""},
    };
    Process tcomcat({Tcomcat(), "-v", Listening(), "exec:sort"});
    ASSERT_TRUE(tcomcat.Says("bridging"));
    for (const Client &client : clients) {
        SCOPED_TRACE(client.name);
        std::string program = std::string(client.name) == "python" ? python : Find(client.name);
        if (program.empty() || access(program.c_str(), X_OK) != 0) {
            ADD_FAILURE() << client.name << " is not installed (scripts/install-deps)";
            continue;
        }
        EXPECT_EQ(OutputOf(client.command), "a\nb\n");
    }
    EXPECT_TRUE(tcomcat.Running()) << tcomcat.Stderr();
}

// A reply that takes longer than -t allows is cut off.
TEST_F(Server, AReplyLaterThanTheGracePeriodIsCutOff) {
    Process tcomcat({Tcomcat(), "--once", "-t", "0.2", Listening(), "exec:cat >/dev/null; sleep 5; echo late"});
    EXPECT_EQ(Ask("question\n"), Bytes{});
    EXPECT_EQ(tcomcat.Wait(3s), 0) << tcomcat.Stderr();
}

// Each client gets a program of its own, which knows nothing of the one
// before; --share-program keeps one for all, and says so.
TEST_F(Server, EachClientGetsAProgramOfItsOwnUnlessOneIsShared) {
    struct Case {
        std::vector<std::string> options;
        const char *secondSees;
    };
    const Case cases[] = {{{}, "[]\n"}, {{"--share-program"}, "[secret]\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secondSees);
        port = FreePort();
        std::vector<std::string> args{Tcomcat()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {Listening(), "exec:sh"});
        Process tcomcat(args);
        int first = Connect(port);
        ASSERT_GE(first, 0);
        EXPECT_EQ(Exchange(first, Text("X=secret; echo set\n"), 4), Text("set\n"));
        close(first);
        int second = -1;
        Bytes seen;
        // A shared program sees the first client's end only as its going.
        ASSERT_TRUE(Eventually([&] {
            second = Connect(port);
            seen = Exchange(second, Text("echo \"[$X]\"\n"), std::string(c.secondSees).size(), 2s);
            close(second);
            return seen != Text(kBusy);
        }));
        EXPECT_EQ(seen, Text(c.secondSees));
        EXPECT_TRUE(tcomcat.Running()) << tcomcat.Stderr();
    }
}

// A program that answers and exits at once (date) serves every client, and
// its exit ends only its client's session.
TEST_F(Server, AProgramThatExitsAtOnceServesEveryClient) {
    Process tcomcat({Tcomcat(), "-v", Listening(), "exec:echo hello; exit 4"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ask(""), Text("hello\n"));
    EXPECT_TRUE(tcomcat.Running()) << tcomcat.Stderr();
    EXPECT_TRUE(tcomcat.Says("exited with status 4")) << tcomcat.Stderr();
}

// A program that exits while a process it started still holds its pipes,
// and while a client floods it: the session ends with the program, and the
// process goes with it.
TEST_F(Server, AProgramsExitEndsTheSessionWhileItsChildHoldsThePipes) {
    Background holder;
    Process tcomcat({Tcomcat(), "--once", Listening(),
                     "exec:" + holder.Command() + "; head -c 100000 >/dev/null; echo bye; exit 3"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    std::thread flood([client] { WriteAll(client, Pattern(8 << 20, 5), 20s); });
    EXPECT_EQ(ReadToEnd(client, 20s), Text("bye\n"));
    EXPECT_EQ(tcomcat.Wait(), 3) << tcomcat.Stderr();
    shutdown(client, SHUT_RDWR);
    flood.join();
    ASSERT_GT(holder.Id(), 0);
    EXPECT_TRUE(holder.Ends()) << "process " << holder.Id() << " still runs";
    close(client);
}

// A device that goes while no client is connected ends tcomcat as well.
TEST_F(Server, ADeviceThatGoesWhileNoClientIsThereEndsTcomcat) {
    PtyPair ptys;
    if (ptys.first.empty())
        GTEST_SKIP() << "socat is not installed";
    Process tcomcat({Tcomcat(), "-v", Listening(), "serial:" + ptys.first});
    ASSERT_TRUE(tcomcat.Says("bridging"));
    ptys.Close();
    EXPECT_EQ(tcomcat.Wait(), 3) << tcomcat.Stderr();
    EXPECT_NE(tcomcat.Stderr().find("serial:" + ptys.first + " gone"), std::string::npos) << tcomcat.Stderr();
}

// While one client is served, the next is told so at once and let go; the
// first goes on as before.
TEST_F(Server, ANewcomerWhileOneIsServedIsToldTheServerIsBusy) {
    Process tcomcat({Tcomcat(), Listening(), "exec:cat"});
    int first = Connect(port);
    ASSERT_GE(first, 0);
    EXPECT_EQ(Exchange(first, Text("one\n"), 4), Text("one\n"));
    int second = Connect(port);
    ASSERT_GE(second, 0);
    EXPECT_EQ(ReadToEnd(second), Text(kBusy));
    close(second);
    EXPECT_EQ(Exchange(first, Text("two\n"), 4), Text("two\n"));
    close(first);
}

// A burst of clients at once: every one is answered, by the program or by
// the busy line, none left waiting in silence or dropped.
TEST_F(Server, EveryClientOfABurstIsServedOrToldItIsBusy) {
    Process tcomcat({Tcomcat(), Listening(), "exec:cat"});
    ASSERT_TRUE(Eventually([&] { return tcomcat.Running(); }));
    constexpr int kClients = 200;
    std::vector<Bytes> answers(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] { answers[i] = Ask("x"); });
    for (std::thread &client : clients)
        client.join();
    int served = 0;
    for (const Bytes &answer : answers) {
        if (answer == Text("x"))
            ++served;
        else
            EXPECT_EQ(answer, Text(kBusy));
    }
    EXPECT_GE(served, 1);
}

// A pseudo-terminal standing for a device: the test plays it on the master.
// The slave stays raw, so that bytes the device sends while tcomcat has
// not opened it wait whole in its input queue.
struct Device : support::Pty {
    Device() {
        termios raw = Settings();
        cfmakeraw(&raw);
        tcsetattr(Slave(), TCSANOW, &raw);
    }
};

// What a device sent while no client was connected was meant for nobody:
// the next client does not get it, unless --keep-early keeps it.
TEST_F(Server, WhatCameBeforeAClientIsDroppedUnlessKept) {
    struct Case {
        std::vector<std::string> options;
        const char *clientGets;
    };
    const Case cases[] = {{{}, "fresh"}, {{"--keep-early"}, "stalefresh"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clientGets);
        Device device;
        ASSERT_TRUE(device.Ok());
        port = FreePort();
        std::vector<std::string> args{Tcomcat(), "-v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {Listening(), std::string("serial:") + device.Name()});
        Process tcomcat(args);
        ASSERT_TRUE(tcomcat.Says("bridging"));
        WriteAll(device.Master(), Text("stale"));
        // The bytes reach the line's input queue a moment after the write.
        std::this_thread::sleep_for(100ms);
        int client = Connect(port);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(tcomcat.Says("connected"));
        WriteAll(device.Master(), Text("fresh"));
        std::string expected = c.clientGets;
        EXPECT_EQ(Exchange(client, {}, expected.size(), 5s), Text(expected)) << tcomcat.Stderr();
        close(client);
    }
}

// A signal ends tcomcat as it would end any program, once every program it
// started has ended and the serial line is as it was found.
TEST_F(Server, SignalsEndEveryProgramAndPutTheLineBack) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        port = FreePort();
        Background sleeper;
        Process tcomcat({Tcomcat(), Listening(), "exec:" + sleeper.Command() + "; wait"});
        int client = Connect(port);
        ASSERT_GE(client, 0);
        ASSERT_GT(sleeper.Id(), 0);
        kill(tcomcat.Pid(), signal);
        EXPECT_EQ(tcomcat.Wait(), 128 + signal) << tcomcat.Stderr();
        EXPECT_TRUE(sleeper.Ends()) << "process " << sleeper.Id() << " still runs";
        close(client);
    }

    Device device;
    ASSERT_TRUE(device.Ok());
    termios before{};
    tcgetattr(device.Slave(), &before);
    cfsetspeed(&before, B9600);
    before.c_cflag |= CRTSCTS;
    tcsetattr(device.Slave(), TCSANOW, &before);
    tcgetattr(device.Slave(), &before);
    port = FreePort();
    Process tcomcat({Tcomcat(), "-v", Listening(), std::string("serial:") + device.Name() + ",115200"});
    ASSERT_TRUE(tcomcat.Says("bridging"));
    kill(tcomcat.Pid(), SIGTERM);
    EXPECT_EQ(tcomcat.Wait(), 128 + SIGTERM) << tcomcat.Stderr();
    termios after{};
    tcgetattr(device.Slave(), &after);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// A host that never answers (a listener whose queue is full drops every
// further connect): tcomcat gives up after the connect time-out and says so.
TEST(Connect, GivesUpAfterTheConnectTimeOut) {
    std::uint16_t port = 0;
    int full = Listen(port);
    ASSERT_GE(full, 0);
    ASSERT_EQ(listen(full, 0), 0);
    // Fill the queue: connects that are never accepted.
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
        waiting.push_back(s);
    }
    Process tcomcat({Tcomcat(), "--connect-timeout", "0.5", "tcp:127.0.0.1:" + std::to_string(port), "exec:cat"});
    EXPECT_EQ(tcomcat.Wait(10s), 1);
    EXPECT_NE(tcomcat.Stderr().find("no answer within 0.5 s"), std::string::npos) << tcomcat.Stderr();
    for (int s : waiting)
        close(s);
    close(full);
}

} // namespace
