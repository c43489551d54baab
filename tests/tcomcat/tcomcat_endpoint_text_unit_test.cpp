// The endpoint grammar, as a table of texts and what they must give.
#include "endpoint_text.h"

#include <gtest/gtest.h>

namespace tcomcat {
namespace {

// One text the parser must accept, with everything the request must hold afterwards. Fields the
// text does not mention still carry a value: 115200 baud, 8N1, no flow control, empty strings and
// port 0. A row therefore also fails when a setting turns up in a kind that has no use for it,
// such as a baud rate changed by an exec endpoint.
struct Good {
    const char *text;
    Kind kind;
    const char *device;
    std::uint32_t baud;
    unsigned short dataBits;
    // Upper case whatever the text has, because it is compared with what ParityLetter gives: the
    // row with 5o1 expects 'O'.
    char parity;
    StopBits stopBits;
    // One value for both directions: the test checks it against outbound and inbound alike.
    Flow flow;
    const char *host;
    std::uint16_t port;
    const char *command;
};

// The rows sit on the edges of the grammar as well as in its middle. 4294967295 is the largest
// baud rate that fits 32 bits and 65535 the largest port; the values one above them are in kBad.
// Port 007 must read as 7, so leading zeros are allowed. Everything after "exec:" belongs to the
// command, colons, commas and pipes included. A tcp endpoint takes baud rate, framing and flow
// control only after rfc2217, in the same order as a serial one.
const Good kGood[] = {
    {"serial:/dev/ttyUSB0", Kind::Serial, "/dev/ttyUSB0", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"serial:COM3", Kind::Serial, "COM3", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"serial:/dev/ttyS0,9600", Kind::Serial, "/dev/ttyS0", 9600, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"serial:/dev/ttyS0,9600,7E1", Kind::Serial, "/dev/ttyS0", 9600, 7, 'E', StopBits::One, Flow::None, "", 0, ""},
    {"serial:/dev/ttyS0,300,5o1", Kind::Serial, "/dev/ttyS0", 300, 5, 'O', StopBits::One, Flow::None, "", 0, ""},
    {"serial:/dev/ttyS0,4000000,6M1", Kind::Serial, "/dev/ttyS0", 4000000, 6, 'M', StopBits::One, Flow::None, "", 0,
     ""},
    {"serial:/dev/ttyS0,4294967295", Kind::Serial, "/dev/ttyS0", 4294967295u, 8, 'N', StopBits::One, Flow::None, "", 0,
     ""},
    {"serial:/dev/pts/123456", Kind::Serial, "/dev/pts/123456", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"serial:0123456789abcdef", Kind::Serial, "0123456789abcdef", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"serial:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3S2Q-if00-port0", Kind::Serial,
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3S2Q-if00-port0", 115200, 8, 'N', StopBits::One, Flow::None, "", 0,
     ""},
    {"serial:/dev/ttyS0,9600,8N2", Kind::Serial, "/dev/ttyS0", 9600, 8, 'N', StopBits::Two, Flow::None, "", 0, ""},
    {"serial:/dev/ttyS0,9600,8N1,rtscts", Kind::Serial, "/dev/ttyS0", 9600, 8, 'N', StopBits::One, Flow::Hardware, "",
     0, ""},
    {"serial:/dev/ttyS0,9600,7E1,xonxoff", Kind::Serial, "/dev/ttyS0", 9600, 7, 'E', StopBits::One, Flow::XonXoff, "",
     0, ""},
    {"serial:/dev/ttyS0,9600,8N1,none", Kind::Serial, "/dev/ttyS0", 9600, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
    {"tcp:localhost:5000", Kind::Tcp, "", 115200, 8, 'N', StopBits::One, Flow::None, "localhost", 5000, ""},
    {"tcp:127.0.0.1:1", Kind::Tcp, "", 115200, 8, 'N', StopBits::One, Flow::None, "127.0.0.1", 1, ""},
    {"tcp:example.org:65535", Kind::Tcp, "", 115200, 8, 'N', StopBits::One, Flow::None, "example.org", 65535, ""},
    {"tcp:h:007", Kind::Tcp, "", 115200, 8, 'N', StopBits::One, Flow::None, "h", 7, ""},
    {"tcp-listen:7000", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 7000, ""},
    {"tcp-listen:65535", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 65535, ""},
    {"tcp-listen:127.0.0.1:7000", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "127.0.0.1", 7000,
     ""},
    {"tcp-listen:localhost:7000", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "localhost", 7000,
     ""},
    {"tcp:h:7000,rfc2217", Kind::Tcp, "", 115200, 8, 'N', StopBits::One, Flow::None, "h", 7000, ""},
    {"tcp:h:7000,rfc2217,9600", Kind::Tcp, "", 9600, 8, 'N', StopBits::One, Flow::None, "h", 7000, ""},
    {"tcp:h:7000,rfc2217,57600,7E2,xonxoff", Kind::Tcp, "", 57600, 7, 'E', StopBits::Two, Flow::XonXoff, "h", 7000, ""},
    {"tcp-listen:7000,rfc2217", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 7000, ""},
    {"tcp-listen:127.0.0.1:7000,rfc2217", Kind::TcpListen, "", 115200, 8, 'N', StopBits::One, Flow::None, "127.0.0.1",
     7000, ""},
    {"exec:cat", Kind::Exec, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, "cat"},
    {"exec:sort -u | tr a-z A-Z", Kind::Exec, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 0,
     "sort -u | tr a-z A-Z"},
    {"exec:echo a:b,c", Kind::Exec, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, "echo a:b,c"},
    {"console", Kind::Console, "", 115200, 8, 'N', StopBits::One, Flow::None, "", 0, ""},
};

// Compares every field for every row, so a new field in the request needs a column here or a rule
// derived from the text, as comPort and setsLine have.
TEST(ParseEndpoint, ReadsEveryKindAndSetting) {
    for (const Good &c : kGood) {
        SCOPED_TRACE(c.text);
        EndpointParse r = ParseEndpoint(c.text);
        // Fatal on purpose of the fields below: they mean something only after a successful parse.
        // A row that fails here ends the test, and the rows after it do not run.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.request.kind, c.kind);
        EXPECT_EQ(r.request.device, c.device);
        EXPECT_EQ(r.request.line.baud, c.baud);
        EXPECT_EQ(r.request.line.dataBits, c.dataBits);
        EXPECT_EQ(ParityLetter(r.request.line.parity), c.parity);
        EXPECT_EQ(r.request.line.stopBits, c.stopBits);
        EXPECT_EQ(r.request.line.outbound, c.flow);
        EXPECT_EQ(r.request.line.inbound, c.flow);
        EXPECT_EQ(r.request.host, c.host);
        EXPECT_EQ(r.request.port, c.port);
        EXPECT_EQ(r.request.command, c.command);
        std::string_view text(c.text);
        // Worked out from the text instead of a column. A row whose command or device contains
        // ",rfc2217" would break this rule, so such a row would need a column of its own.
        EXPECT_EQ(r.request.comPort, text.find(",rfc2217") != std::string_view::npos);
        // True only when the user wrote line settings, not when the defaults fill them in.
        // "tcp:h:7000,rfc2217" gives false, since no comma follows the option, while
        // "tcp:h:7000,rfc2217,9600" gives true. For serial any comma will do: "serial:COM3" gives
        // false, "serial:/dev/ttyS0,9600" true.
        EXPECT_EQ(r.request.setsLine, text.find(",rfc2217,") != std::string_view::npos ||
                                          (c.kind == Kind::Serial && text.find(',') != std::string_view::npos));
    }
}

// A text the parser must refuse, with the part of the message that proves it was refused for the
// right reason.
struct Bad {
    const char *text;
    const char *says; // a piece of the message that tells the user what to fix
};

// Kinds and options are case sensitive, so Serial and RFC2217 are refused. A trailing comma or
// colon starts a field that is then empty: "serial:/dev/ttyS0," complains about baud rate '' and
// does not fall back to the default. Numbers are digits only, without sign, space or suffix, and
// the ones too long for any integer type must be refused, not wrapped round into range. Where a
// row quotes the value, as in port '65536', the message must repeat what the user typed.
const Bad kBad[] = {
    {"", "empty"},
    {"foo:bar", "unknown endpoint kind 'foo'"},
    {"udp:host:1", "unknown endpoint kind 'udp'"},
    {"Serial:/dev/ttyS0", "unknown endpoint kind"},
    {"/dev/ttyS0", "unknown endpoint kind"},
    {"serial", "needs settings after a colon"},
    {"tcp", "needs settings after a colon"},
    {"serial:", "needs a device"},
    {"serial:,9600", "needs a device"},
    {"serial:/dev/ttyS0,9600,8N1,cts", "flow control 'cts' must be none, rtscts or xonxoff"},
    {"serial:/dev/ttyS0,9600,8N1,", "flow control ''"},
    {"serial:/dev/ttyS0,9600,8N1,none,x", "too many"},
    {"serial:/dev/ttyS0,0", "baud rate '0'"},
    {"serial:/dev/ttyS0,", "baud rate ''"},
    {"serial:/dev/ttyS0,-9600", "baud rate"},
    {"serial:/dev/ttyS0,96k", "baud rate"},
    {"serial:/dev/ttyS0,4294967296", "baud rate"},
    {"serial:/dev/ttyS0,99999999999999999999999", "baud rate"},
    {"serial:/dev/ttyS0,9600,", "three characters"},
    {"serial:/dev/ttyS0,9600,8N", "three characters"},
    {"serial:/dev/ttyS0,9600,8N11", "three characters"},
    {"serial:/dev/ttyS0,9600,9N1", "data bits"},
    {"serial:/dev/ttyS0,9600,4N1", "data bits"},
    {"serial:/dev/ttyS0,9600,8X1", "parity"},
    {"serial:/dev/ttyS0,9600,8S1", "parity"},
    {"serial:/dev/ttyS0,9600,8N3", "stop bits must be 1 or 2"},
    {"serial:/dev/ttyS0,9600,8N0", "stop bits"},
    {"tcp:", "host and a port"},
    {"tcp:localhost", "host and a port"},
    {"tcp::5000", "host before the port"},
    {"tcp:localhost:", "port ''"},
    {"tcp:localhost:0", "port '0'"},
    {"tcp:localhost:65536", "port '65536'"},
    {"tcp:localhost:99999999999999999999", "port"},
    {"tcp:localhost:http", "port 'http'"},
    {"tcp:localhost:+80", "port"},
    {"tcp:localhost: 80", "port"},
    {"tcp:::1:80", "IPv6"},
    {"tcp:[::1]:80", "IPv6"},
    {"tcp-listen:", "port ''"},
    {"tcp-listen:0", "port '0'"},
    {"tcp-listen:65536", "port '65536'"},
    {"tcp-listen:-1", "port"},
    {"tcp-listen:127.0.0.1:", "port ''"},
    {"tcp-listen::80", "an address before the colon"},
    {"tcp-listen:[::1]:80", "IPv6"},
    {"tcp-listen:::1:80", "IPv6"},
    {"tcp-listen:80,bogus", "unknown option 'bogus' for tcp-listen"},
    {"tcp-listen:80,rfc2217,bogus", "unknown option 'bogus' for tcp-listen"},
    {"tcp-listen:80,RFC2217", "unknown option 'RFC2217' for tcp-listen"},
    {"tcp:localhost:80,rfc2217,0", "baud rate '0'"},
    {"tcp:localhost:80,rfc2217,9600,8X1", "parity"},
    {"tcp:localhost:80,rfc2217,9600,8N1,none,rfc2217", "too many settings: tcp:HOST:PORT,rfc2217"},
    {"tcp-listen:80,rfc2217,9600", "unknown option '9600' for tcp-listen"},
    {"tcp:localhost:80,", "unknown option '' for tcp"},
    {"exec:", "needs a command"},
    {"exec:   ", "needs a command"},
    {"console:", "no settings"},
    {"console:x", "no settings"},
    {"consoles", "unknown endpoint kind"},
};

// Both checks are non-fatal, so one run reports every row that went wrong, each with its text from
// the trace.
TEST(ParseEndpoint, RejectsBadTextSayingWhatIsWrong) {
    for (const Bad &c : kBad) {
        SCOPED_TRACE(c.text);
        EndpointParse r = ParseEndpoint(c.text);
        EXPECT_FALSE(r.ok);
        // A substring match, which leaves the rest of the wording free to change. An empty piece
        // would match any message and check nothing.
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
}

// A NUL inside a name would make the port open a shorter name than the one
// the user wrote.
TEST(ParseEndpoint, RejectsNulInsideNames) {
    using namespace std::string_view_literals;
    // The sv suffix takes the length from the literal, so the NUL and what follows it reach the
    // parser. As a plain C string "exec:cat\0rm" would end at the NUL and parse as the valid
    // "exec:cat". The rows cover a device, a host and a command.
    for (std::string_view text : {"serial:/dev/tty\0S0"sv, "tcp:local\0host:80"sv, "exec:cat\0rm"sv}) {
        EndpointParse r = ParseEndpoint(text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("NUL"), std::string::npos) << r.error;
    }
}

// The message for an unknown kind quotes what the user wrote, so without a limit it would grow
// with the input.
TEST(ParseEndpoint, KeepsMessagesShortForHugeInput) {
    // There is no colon in it, so the whole text stands where the kind should be.
    std::string huge(100000, 'x');
    EndpointParse r = ParseEndpoint(huge);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.error.size(), 200u);
}

} // namespace
} // namespace tcomcat
