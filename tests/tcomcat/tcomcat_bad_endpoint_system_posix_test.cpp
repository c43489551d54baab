// Every endpoint that cannot be opened, and every unusable command line:
// one clear line on standard error and a non-zero exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

// One command line and its expected outcome: the arguments after the program name, the exit
// status, and a piece of text the error line must hold.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
};

// The exit is awaited before the error text is read, so the text is complete and a second line
// could not be missed.
void Check(const Case &c) {
    std::vector<std::string> argv = {Tcomcat()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process tcomcat(argv);
    EXPECT_EQ(tcomcat.Wait(), c.status);
    ExpectOneErrorLine(tcomcat.Stderr(), c.says);
}

TEST(BadEndpoint, EachGivesItsErrorAndExitStatus) {
    std::uint16_t busy = 0;
    // Holds its port until every case has run; closed earlier, the case that expects the address
    // in use would find it free.
    int holder = Listen(busy);
    // Nobody listens on this port, so connecting to it is refused.
    std::string refused = std::to_string(FreePort());
    // Status 1 goes with endpoints that fail to open, status 2 with arguments rejected as written,
    // such as port 70000, above the highest port 65535.
    const Case cases[] = {
        {{"serial:/dev/tcomcat-no", "exec:cat"}, 1, "cannot open serial device /dev/tcomcat-no: No such file"},
        {{"serial:/etc/hostname", "exec:cat"}, 1, "/etc/hostname: it is not a serial device"},
        {{"tcp-listen:" + std::to_string(busy), "exec:cat"},
         1,
         "cannot listen on TCP port " + std::to_string(busy) + ": Address already in use"},
        {{"tcp:tcomcat-no-such-host.invalid:80", "exec:cat"}, 1, "cannot resolve host name"},
        {{"tcp:127.0.0.1:" + refused, "exec:cat"}, 1, "cannot connect to 127.0.0.1:" + refused},
        {{"exec:cat", "tcp:127.0.0.1:" + refused}, 1, "cannot connect"},
        {{"tcp-listen:70000", "exec:cat"}, 2, "port '70000'"},
        {{"serial:/dev/ttyS0,0", "exec:cat"}, 2, "baud rate '0'"},
        {{"serial:/dev/ttyS0,9600,8N3", "exec:cat"}, 2, "stop bits must be 1 or 2"},
        {{"serial:/dev/ttyS0,9600,8N1,cts", "exec:cat"}, 2, "flow control 'cts' must be none, rtscts or xonxoff"},
        {{"pipe:x", "exec:cat"}, 2, "unknown endpoint kind 'pipe'"},
        {{"exec:cat"}, 2, "two endpoints"},
        {{"--bogus", "exec:cat", "exec:cat"}, 2, "unknown option"},
    };
    for (const Case &c : cases) {
        // Names the first argument in a failure, since every case fails at the same lines in
        // Check.
        SCOPED_TRACE(c.args[0]);
        Check(c);
    }
    close(holder);
}

// A program that cannot be found is the shell's to report; its status ends
// tcomcat (the client's program, when it serves one client).
TEST(BadEndpoint, MissingProgramEndsWithTheShellsStatus) {
    std::uint16_t port = FreePort();
    Process tcomcat({Tcomcat(), "--once", "tcp-listen:" + std::to_string(port), "exec:tcomcat-no-such-program"});
    // Retries until tcomcat listens. The client then stays open past the wait, so its hanging up
    // cannot be what ends tcomcat.
    int client = Connect(port);
    ASSERT_GE(client, 0);
    // 127 is the shell's status for a command it cannot find.
    EXPECT_EQ(tcomcat.Wait(), 127);
    close(client);
    EXPECT_NE(tcomcat.Stderr().find("not found"), std::string::npos) << tcomcat.Stderr();
}

// Process sends standard output to the null device, so the text itself is not compared; the check
// is that standard error stays empty and the status is 0.
TEST(CommandLine, HelpAndVersionGoToStandardOutputAndSucceed) {
    for (const char *option : {"--help", "--version"}) {
        Process tcomcat({Tcomcat(), option});
        EXPECT_EQ(tcomcat.Wait(), 0);
        EXPECT_EQ(tcomcat.Stderr(), "");
    }
}

} // namespace
