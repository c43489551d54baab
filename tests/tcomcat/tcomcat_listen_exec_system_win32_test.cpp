// tcomcat.exe tcp-listen:P exec:... as a user runs it on Windows, with the
// test as the TCP client, and the endpoints it cannot open.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "harness_win32.h"
#include "support/ports.h"

namespace {

using namespace harness;

class ListenExec : public ::testing::Test {
protected:
    std::uint16_t port = support::FreePort();
    std::string Listening() const { return "tcp-listen:" + std::to_string(port); }
};

TEST_F(ListenExec, EchoesMegabytesBothWaysByteForByte) {
    Process tcomcat(Tcomcat(), {"-v", Listening(), "exec:" + ExecProgram("echo")});
    Socket client;
    ASSERT_TRUE(client.Connect(port)) << tcomcat.Stderr();
    Bytes out = support::Pattern(3 << 20, 1);
    Bytes in = client.Exchange(out, out.size());
    EXPECT_TRUE(in == out) << "received " << in.size() << " of " << out.size() << " bytes";
    client.Close();
    // The log is on standard error, never in the data.
    EXPECT_TRUE(Eventually(
        [&] { return tcomcat.Stderr().find("gone: 3145728 bytes from it, 3145728 bytes to it") != std::string::npos; },
        10s))
        << tcomcat.Stderr();
    EXPECT_NE(tcomcat.Stderr().find("client 127.0.0.1 connected"), std::string::npos) << tcomcat.Stderr();
}

// tcomcat stays while clients come and go, each with a program of its own:
// a client that ends its stream reads its program's end once the program
// has answered everything.
TEST_F(ListenExec, ServesTheNextClientWhenOneGoes) {
    Process tcomcat(Tcomcat(), {Listening(), "exec:" + ExecProgram("echo")});
    for (unsigned seed : {2u, 3u}) {
        SCOPED_TRACE(seed);
        Socket client;
        ASSERT_TRUE(client.Connect(port)) << tcomcat.Stderr();
        Bytes out = support::Pattern(1 << 20, seed);
        Bytes in = client.Exchange(out, out.size());
        EXPECT_TRUE(in == out) << "received " << in.size() << " of " << out.size() << " bytes";
        client.ShutdownSend();
        EXPECT_TRUE(client.ReadToEnd().empty());
    }
    EXPECT_EQ(tcomcat.Wait(0ms), -1) << "tcomcat ended with its clients: " << tcomcat.Stderr();
}

// What the program wrote before it exited reaches the client; then the
// connection ends and tcomcat, serving one client, exits with the program's
// status.
TEST_F(ListenExec, ProgramExitEndsTheBridgeWithItsStatus) {
    Process tcomcat(Tcomcat(), {"--once", Listening(), "exec:" + ExecProgram("reply 3")});
    Socket client;
    ASSERT_TRUE(client.Connect(port)) << tcomcat.Stderr();
    Bytes in = client.Exchange(Text("ping\n"), SIZE_MAX);
    Bytes expected = Text("got ping\n");
    expected.resize(expected.size() + 300000, 0);
    EXPECT_TRUE(in == expected) << "received " << in.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(tcomcat.Wait(), 3) << tcomcat.Stderr();
}

// A process of the program's that is still open when tcomcat ends, ended
// or not; the handle shows its end even once its id is another's.
class Survivor {
public:
    explicit Survivor(unsigned long id) : process_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) {}
    ~Survivor() {
        if (!process_)
            return;
        TerminateProcess(process_, 255);
        CloseHandle(process_);
    }
    bool Opened() const { return process_ != nullptr; }
    bool Ends(std::chrono::milliseconds limit) const {
        return WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

private:
    HANDLE process_;
};

// A client of tcomcat serving the family program on `port`, and the
// program's two processes, itself and the child it starts, from the ids it
// writes first, opened so that their end can be watched.
class Family {
public:
    explicit Family(std::uint16_t port) : ids_(ReadIds(client_, port)), program_(ids_.first), child_(ids_.second) {}
    bool Opened() const { return ids_.second != 0 && program_.Opened() && child_.Opened(); }
    unsigned long ProgramId() const { return ids_.first; }
    // The client goes, and with it the program.
    void Leave() { client_.Close(); }
    void ExpectBothEnd() const {
        EXPECT_TRUE(program_.Ends(5s)) << "the program, process " << ids_.first << ", still runs";
        EXPECT_TRUE(child_.Ends(5s)) << "its child, process " << ids_.second << ", still runs";
    }

private:
    static std::pair<unsigned long, unsigned long> ReadIds(Socket &client, std::uint16_t port) {
        if (!client.Connect(port))
            return {0, 0};
        Bytes line;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             (line.empty() || line.back() != '\n') && std::chrono::steady_clock::now() < deadline;) {
            Bytes more = client.Exchange({}, 1, 1s);
            line.insert(line.end(), more.begin(), more.end());
        }
        std::pair<unsigned long, unsigned long> ids{0, 0};
        std::istringstream(std::string(line.begin(), line.end())) >> ids.first >> ids.second;
        return ids;
    }

    Socket client_; // before the ids, which are read from it
    std::pair<unsigned long, unsigned long> ids_;
    Survivor program_;
    Survivor child_;
};

// The command interpreter runs the program in a process of its own, which
// may start more: when tcomcat ends the program, none of them may be left.
TEST_F(ListenExec, EndingTheProgramEndsEveryProcessItStarted) {
    Process tcomcat(Tcomcat(), {"--once", Listening(), "exec:" + ExecProgram("family")});
    Family family(port);
    ASSERT_TRUE(family.Opened()) << tcomcat.Stderr();
    family.Leave();
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    family.ExpectBothEnd();
}

// Each client gets a program of its own, ended with its child when the client
// goes; whoever connects meanwhile is told the server is busy and let go.
TEST_F(ListenExec, EachClientGetsAProgramOfItsOwnAndNewcomersAreToldItIsBusy) {
    Process tcomcat(Tcomcat(), {Listening(), "exec:" + ExecProgram("family")});
    Family first(port);
    ASSERT_TRUE(first.Opened()) << tcomcat.Stderr();
    Socket newcomer;
    ASSERT_TRUE(newcomer.Connect(port));
    EXPECT_EQ(newcomer.ReadToEnd(), Text("tcomcat: busy, serving another client\r\n"));
    first.Leave();
    first.ExpectBothEnd();

    Family second(port);
    ASSERT_TRUE(second.Opened()) << tcomcat.Stderr();
    EXPECT_NE(second.ProgramId(), first.ProgramId());
    second.Leave();
    second.ExpectBothEnd();
    EXPECT_EQ(tcomcat.Wait(0ms), -1) << "tcomcat ended with its clients: " << tcomcat.Stderr();
}

// Nor when tcomcat itself is ended, with no chance to end them.
TEST_F(ListenExec, EndingTcomcatEndsEveryProcessOfTheProgram) {
    Process tcomcat(Tcomcat(), {Listening(), "exec:" + ExecProgram("family")});
    Family family(port);
    ASSERT_TRUE(family.Opened()) << tcomcat.Stderr();
    EXPECT_EQ(tcomcat.Wait(0ms), -1) << "tcomcat ended before it was ended: " << tcomcat.Stderr();
    family.ExpectBothEnd();
}

struct Case {
    std::vector<std::string> args;
    long status;
    std::string says;
};

void Check(const Case &c) {
    Process tcomcat(Tcomcat(), c.args);
    EXPECT_EQ(tcomcat.Wait(), c.status);
    ExpectOneErrorLine(tcomcat.Stderr(), c.says);
}

// Every endpoint that cannot be opened: one clear line and a non-zero status.
// A host name with a label longer than 63 bytes is refused before any query
// could leave the machine.
TEST(BadEndpoint, EachGivesItsErrorAndExitStatus) {
    Socket holder;
    std::uint16_t busy = holder.Listen();
    ASSERT_NE(busy, 0);
    support::RefusingPort refusing;
    std::string refused = std::to_string(refusing.Number());
    std::string unresolvable = std::string(64, 'x') + ".invalid";
    std::string echo = "exec:" + ExecProgram("echo");
    const Case cases[] = {
        {{"tcp-listen:" + std::to_string(busy), echo},
         1,
         "cannot listen on TCP port " + std::to_string(busy) + ": address already in use"},
        {{"tcp:" + unresolvable + ":80", echo}, 1, "cannot resolve host name '" + unresolvable + "'"},
        {{"tcp:127.0.0.1:" + refused, echo}, 1, "cannot connect to 127.0.0.1:" + refused},
        {{"serial:COM199", echo}, 1, "cannot open serial device COM199: "},
        {{"serial:COM199,0", echo}, 2, "baud rate '0'"},
        {{"tcp-listen:70000", echo}, 2, "port '70000'"},
        {{echo}, 2, "two endpoints"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Check(c);
    }
}

} // namespace
