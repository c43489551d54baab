/*
 * Gives argument lists to ParseCommandLine and checks the flags, the endpoints a and b in the
 * order given, and the error. An empty error means the line was accepted, so the tests that read
 * endpoints assert that first and stop if it fails. Refused lines are recognised by a piece of
 * their message, and the usage text is searched in the same way.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tcomcat {
namespace {

// Lets a test write its arguments as a brace list of literals.
CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(CommandLine, TakesTwoEndpointsAndOptionsAnywhere) {
    CommandLine line = Parse({"tcp-listen:7000", "-v", "exec:cat", "--once"});
    ASSERT_EQ(line.error, "");
    EXPECT_TRUE(line.verbose);
    EXPECT_TRUE(line.once);
    EXPECT_EQ(line.a.kind, Kind::TcpListen);
    EXPECT_EQ(line.a.port, 7000);
    EXPECT_EQ(line.b.kind, Kind::Exec);
    EXPECT_EQ(line.b.command, "cat");
}

TEST(CommandLine, DoubleDashEndsOptions) {
    CommandLine line = Parse({"--", "console", "exec:-x"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.b.command, "-x");
}

// The default depends on the other endpoint: LF when it is exec, whichever side the console stands
// on, and CR when it is tcp. An explicit --enter wins, so cr with exec:cat stays Cr.
TEST(CommandLine, EnterIsTheTerminalsCrUnlessTheOtherSideIsAProgram) {
    struct Case {
        std::vector<std::string_view> args;
        EnterKey enter;
        bool echo;
    };
    const Case cases[] = {
        {{"console", "tcp:host:7"}, EnterKey::Cr, false},
        {{"console", "exec:bc -l"}, EnterKey::Lf, false},
        {{"exec:bc -l", "console"}, EnterKey::Lf, false},
        {{"--enter", "cr", "console", "exec:cat"}, EnterKey::Cr, false},
        {{"console", "--enter", "crlf", "--echo", "serial:/dev/ttyS0"}, EnterKey::CrLf, true},
    };
    for (const Case &c : cases) {
        CommandLine line = Parse(c.args);
        ASSERT_EQ(line.error, "");
        // Each case has one console, so it is b whenever a is not.
        const EndpointRequest &console = line.a.kind == Kind::Console ? line.a : line.b;
        EXPECT_EQ(console.console.enter, c.enter) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(console.console.echo, c.echo);
    }
}

// Only the flag is checked, not the error, because the rest of the line may be unusable.
TEST(CommandLine, HelpAndVersionWinOverMistakes) {
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h", "bogus:"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
    EXPECT_TRUE(Parse({"-V", "--nope"}).version);
}

struct Bad {
    std::vector<std::string_view> args;
    const char *says;
};

// In "--enter console exec:cat" the option takes the word console as its value, so the complaint
// is about the value and not about a missing endpoint. An --enter at the very end has no value and
// gets the same message.
TEST(CommandLine, RejectsUnusableLinesSayingWhy) {
    const Bad cases[] = {
        {{}, "two endpoints are needed"},
        {{"console"}, "two endpoints are needed"},
        {{"console", "exec:cat", "extra"}, "too many arguments: 'extra'"},
        {{"exec:sort", "-u", "console"}, "unknown option '-u'"},
        {{"--frobnicate", "console", "exec:cat"}, "unknown option '--frobnicate'"},
        {{"console", "console"}, "only one of the two"},
        {{"tcp-listen:1", "tcp-listen:2"}, "only one endpoint can be tcp-listen"},
        {{"tcp-listen:1,rfc2217", "exec:cat"}, "rfc2217 needs a serial: endpoint"},
        {{"console", "tcp-listen:1,rfc2217"}, "rfc2217 needs a serial: endpoint"},
        {{"--once", "console", "exec:cat"}, "--once needs a tcp-listen"},
        {{"--enter", "console", "exec:cat"}, "--enter takes cr, lf or crlf"},
        {{"console", "exec:cat", "--enter"}, "--enter takes cr, lf or crlf"},
        {{"--enter", "lf", "tcp:h:1", "exec:cat"}, "--enter needs a console"},
        {{"--echo", "tcp:h:1", "exec:cat"}, "--echo needs a console"},
        {{"console", "tcp:host:0"}, "tcp:host:0: port '0'"},
        {{"serial:/dev/ttyS0,0", "console"}, "serial:/dev/ttyS0,0: baud rate"},
    };
    for (const Bad &c : cases) {
        CommandLine line = ParseCommandLine(c.args);
        // A line accepted by mistake has an empty error, in which no piece is found, so it fails
        // here too.
        EXPECT_NE(line.error.find(c.says), std::string::npos) << "got: " << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << "errors are one line";
    }
}

TEST(CommandLine, UsageShowsEveryKindAndTheEscape) {
    std::string_view usage = Usage();
    for (const char *piece : {"serial:", "tcp:", "tcp-listen:", "exec:", "console", "Ctrl+] then q", "--once",
                              "--enter cr|lf|crlf", "--echo", "-v", "--version", "Examples", "rfc2217"})
        EXPECT_NE(usage.find(piece), std::string_view::npos) << piece;
}

} // namespace
} // namespace tcomcat
