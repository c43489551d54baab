/*
 * Sorts the arguments in one loop into flags and endpoint words, parses the two endpoint words,
 * then checks that flags and endpoints fit together. The fit can be judged only at the end, since
 * options may stand before, between or after A and B. A mistake is returned as text in the result,
 * which carries one message at most. The connect limit and the console's settings come from
 * options but belong to the endpoint requests, so they are held aside and written into both
 * requests last.
 */
#include "command_line.h"

#include <vector>

namespace tcomcat {

namespace {

// The text restates values set elsewhere, such as the 0.5 seconds of -t (graceMilliseconds = 500),
// so a change there has to be made here as well. As a raw string it prints the \r of the printf
// example as those two characters.
constexpr std::string_view kUsage =
    R"(usage: tcomcat [options] A B

Copies bytes both ways between the endpoints A and B until one of them ends.

Endpoints:
  serial:DEVICE[,BAUD[,8N1[,FLOW]]]
                              a serial line (default 115200,8N1,none): data bits
                              5-8, parity N, E, O or M, stop bits 1 or 2; FLOW
                              none, rtscts or xonxoff. Settings the device does
                              not take are reported, and its own come back at
                              the end. A name such as /dev/serial/by-id/... is
                              opened as the device it names; on Windows COM3
  tcp:HOST:PORT               a TCP connection to HOST (a name or IPv4 address)
  tcp:HOST:PORT,rfc2217[,BAUD[,8N1[,FLOW]]]
                              the same to an rfc2217 server's serial line, in
                              Telnet, asking it for the settings given
  tcp-listen:[ADDRESS:]PORT   a TCP server on ADDRESS (127.0.0.1: this machine
                              only), by default on every local address: it
                              serves one client at a time and takes the next
                              when it goes; whoever connects meanwhile reads a
                              line saying it is busy and is let go
  tcp-listen:...,rfc2217      the same, for a serial: line on the other side that
                              clients set over Telnet's COM port option
                              (rfc2217://HOST:PORT): speed, framing, flow
                              control, DTR, RTS, break; put back when they go
  exec:COMMAND                a program started through the shell, its
                              standard input and output joined to the other
                              side; its exit ends tcomcat with its exit status.
                              With tcp-listen, each client gets a program of
                              its own, ended (with all it started) when the
                              client goes
  console                     this terminal: its keys go out as the terminal
                              sends them (Up as ESC [ A, Ctrl+C as 3), what
                              comes back shows on it. Ctrl+] then q quits;
                              Ctrl+] twice sends one Ctrl+]. When standard
                              input is a pipe or a file, it is sent exactly
                              instead, and its end is the console's end

Options:
  -v, --verbose  log connects, disconnects and byte counts to standard error
      --once     tcp-listen: serve one client, then exit
  -t SECONDS     once one side has ended its stream (a client that shut down
                 its sending side, a program that closed its output) or gone,
                 how long the other side's reply may still take (default 0.5)
      --connect-timeout SECONDS
                 tcp: give up a connect that has no answer after this long
                 (default 10)
      --share-program
                 tcp-listen with exec: one program for all clients in turn;
                 the next client meets whatever the last one left in it (its
                 state, its files, output not yet read), and the program's
                 exit ends tcomcat
      --keep-early
                 tcp-listen: pass what the other side sent while no client
                 was connected to the next client (by default it is dropped:
                 it was meant for the client before, or for nobody)
      --enter cr|lf|crlf
                 console: what the Enter key sends (default cr, the
                 terminal's own; lf when the other side is exec:)
      --echo     console: show what is typed, for a far side that does not echo
  -h, --help     show this help
  -V, --version  show the version

Exit status: 0 when one side ended; the program's status when an exec: program
ended the bridge (with tcp-listen and --once: the client's program); 1 when an
endpoint cannot be opened; 2 for a bad command line; 3 when the serial device
went away. SIGTERM, SIGINT and SIGHUP end every program tcomcat started and put
back the terminal and the serial line; tcomcat then dies of the same signal.

Examples:
  tcomcat tcp-listen:7000 serial:/dev/ttyUSB0,9600,8N1   share a serial line over TCP
  tcomcat tcp-listen:7000,rfc2217 serial:/dev/ttyUSB0    the same, set by its clients
  tcomcat console tcp:thathost:7000,rfc2217,9600,7E1     a terminal to it, at 9600 7E1
  tcomcat -v tcp-listen:127.0.0.1:7000 'exec:bc -l'      only for this machine's users
  tcomcat console serial:/dev/ttyUSB0,115200               talk to a device from the terminal
  tcomcat console serial:/dev/ttyUSB0,115200,8N1,rtscts    with RTS/CTS flow control
  tcomcat tcp-listen:7000 'exec:sort -u'                   serve a program over TCP
  tcomcat console tcp:localhost:7000                       a terminal to a TCP server
  tcomcat console 'exec:bc -l'                             a program in the terminal
  printf 'AT\r' | tcomcat console serial:/dev/ttyUSB0      send a file or a pipe's bytes
)";

// A lone "-" and an empty word are not options: they count as endpoints and are left to
// ParseEndpoint. The size test also has to come first, because arg[0] may not be read in an empty
// word.
bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Seconds as the user writes them ("0.5", "2"), up to an hour.
std::optional<unsigned> ReadMilliseconds(std::string_view word) {
    unsigned whole = 0;
    unsigned fraction = 0;
    // The worth in milliseconds of the last fraction digit read. It falls from 1000 to 100, 10 and
    // 1, so "0.25" adds 200 and then 50.
    unsigned scale = 1000;
    bool point = false;
    bool digits = false;
    for (char c : word) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && (point ? scale > 1 : whole <= 3600)) {
            // A whole digit is taken only while whole is still at most 3600, so whole cannot pass
            // 36009 and a long row of digits cannot overflow it.
            digits = true;
            if (point)
                fraction += static_cast<unsigned>(c - '0') * (scale /= 10);
            else
                whole = whole * 10 + static_cast<unsigned>(c - '0');
        } else {
            // Reached by a second point, a sign, a space, a fourth fraction digit, or one more
            // whole digit once whole is above 3600. Nothing is rounded or cut: "0.1234" is
            // refused.
            return std::nullopt;
        }
    }
    // Without a digit, "" and "." are refused, while ".5" gives 500 and "2." gives 2000.
    if (!digits || whole > 3600)
        return std::nullopt;
    return whole * 1000 + fraction;
}

// Enter sends the terminal's own CR, unless asked otherwise; a program reads
// lines that end in LF, as a terminal would have handed them to it.
ConsoleOptions ConsoleFor(const CommandLine &line, const EndpointRequest &other) {
    ConsoleOptions options;
    // `other` is the endpoint opposite the console, so a console facing exec: gets LF by default.
    // An explicit --enter wins over either default.
    options.enter = line.enter.value_or(other.kind == Kind::Exec ? EnterKey::Lf : EnterKey::Cr);
    options.echo = line.echo;
    return options;
}

} // namespace

std::string_view Usage() { return kUsage; }

// There are three early returns: after the option loop for help, version or a mistake, on a wrong
// number of endpoints, and on an endpoint that does not parse. After these, a and b may still hold
// defaults, so a caller has to look at help, version and error before using them.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
    CommandLine line;
    // Taken from a fresh EndpointRequest, so that without --connect-timeout the assignment at the
    // end still writes the struct's own default.
    unsigned connectMilliseconds = EndpointRequest{}.connectMilliseconds;
    std::vector<std::string_view> endpoints;
    bool optionsEnded = false;
    // Keeps the first mistake and lets the loop go on, so that a --help further along is still
    // seen.
    auto fail = [&](std::string error) {
        if (line.error.empty())
            line.error = std::move(error);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (optionsEnded || !IsOption(arg)) {
            endpoints.push_back(arg);
        } else if (arg == "--") {
            // From here on each word is an endpoint, even one with a leading dash or a second
            // "--".
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "-V" || arg == "--version") {
            line.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            line.verbose = true;
        } else if (arg == "--once") {
            line.once = true;
        } else if (arg == "-t") {
            // The next word is consumed as the value whatever it looks like: `-t -v` is a mistake
            // in -t and does not turn on verbose. When -t is the last argument there is no word to
            // read, and the same message results.
            std::optional<unsigned> grace = i + 1 < args.size() ? ReadMilliseconds(args[++i]) : std::nullopt;
            if (grace)
                line.graceMilliseconds = *grace;
            else
                fail("-t takes seconds, from 0 to 3600 (0.5 for half a second)");
        } else if (arg == "--connect-timeout") {
            std::optional<unsigned> limit = i + 1 < args.size() ? ReadMilliseconds(args[++i]) : std::nullopt;
            // ReadMilliseconds returns a real 0 for "0" or "0.0", which is not the same as
            // nullopt, so zero has to be refused here by itself. For -t it is a valid value.
            if (limit && *limit != 0)
                connectMilliseconds = *limit;
            else
                fail("--connect-timeout takes seconds, more than 0 and up to 3600");
        } else if (arg == "--share-program") {
            line.shareProgram = true;
        } else if (arg == "--keep-early") {
            line.keepEarly = true;
        } else if (arg == "--echo") {
            line.echo = true;
        } else if (arg == "--enter") {
            // The last of several --enter options wins. A missing or unknown word leaves the field
            // empty, which the next test turns into the message.
            line.enter = i + 1 < args.size() ? EnterNamed(args[++i]) : std::nullopt;
            if (!line.enter)
                fail("--enter takes cr, lf or crlf");
        } else {
            // Options are compared as whole words, so joined forms such as "-vh", "-t5" or
            // "--enter=lf" end here too.
            fail("unknown option '" + std::string(arg.substr(0, 40)) + "' (try --help)");
        }
    }
    // Asking for help or the version is answered even beside a mistake.
    if (line.help || line.version || !line.error.empty())
        return line;

    if (endpoints.size() != 2) {
        // Past this test there are at least three words, so endpoints[2] exists and is the first
        // one too many. An unquoted `tcp-listen:7000 exec:cat notes` names 'notes'.
        if (endpoints.size() < 2)
            line.error = "two endpoints are needed, A and B (try --help)";
        else
            line.error = "too many arguments: '" + std::string(endpoints[2].substr(0, 40)) +
                         "' (quote a command with spaces: 'exec:sort -u')";
        return line;
    }
    // Lets one loop fill a and then b in the order the user gave them. The first endpoint that
    // fails ends the parse, so a mistake in A hides one in B.
    EndpointRequest *sides[] = {&line.a, &line.b};
    for (int i = 0; i < 2; ++i) {
        EndpointParse parsed = ParseEndpoint(endpoints[i]);
        if (!parsed.ok) {
            line.error = std::string(endpoints[i].substr(0, 60)) + ": " + parsed.error;
            return line;
        }
        *sides[i] = parsed.request;
    }
    auto both = [&](Kind kind) { return line.a.kind == kind && line.b.kind == kind; };
    // The test is one-sided, so it is called with the sides in both orders. It concerns a
    // listening side only: rfc2217 on a tcp: endpoint makes us the client and asks nothing of the
    // other side.
    auto servesComPort = [](const EndpointRequest &side, const EndpointRequest &other) {
        return side.kind == Kind::TcpListen && side.comPort && other.kind != Kind::Serial;
    };
    bool listens = line.a.kind == Kind::TcpListen || line.b.kind == Kind::TcpListen;
    // The order of the tests decides which message is given: two tcp-listen endpoints with rfc2217
    // are told about the pair, not about a missing serial line. Since two listeners are ruled out
    // early, the --share-program test can take a listener and an exec: to be opposite sides.
    if (both(Kind::Console))
        line.error = "the console can be only one of the two endpoints";
    else if (both(Kind::TcpListen))
        line.error = "only one endpoint can be tcp-listen";
    else if (servesComPort(line.a, line.b) || servesComPort(line.b, line.a))
        line.error = "rfc2217 needs a serial: endpoint on the other side";
    else if (line.once && !listens)
        line.error = "--once needs a tcp-listen endpoint";
    else if (line.keepEarly && !listens)
        line.error = "--keep-early needs a tcp-listen endpoint";
    else if (line.shareProgram && !(listens && (line.a.kind == Kind::Exec || line.b.kind == Kind::Exec)))
        line.error = "--share-program needs a tcp-listen and an exec: endpoint";
    else if ((line.enter || line.echo) && line.a.kind != Kind::Console && line.b.kind != Kind::Console)
        line.error = std::string(line.echo ? "--echo" : "--enter") + " needs a console endpoint";
    // This has to follow the endpoint loop, where assigning parsed.request replaces each request
    // whole and would wipe out values written earlier.
    line.a.connectMilliseconds = line.b.connectMilliseconds = connectMilliseconds;
    // ConsoleFor looks at the kind of the opposite side, so both requests must be parsed by now.
    // Both sides get options, whether or not they are a console.
    line.a.console = ConsoleFor(line, line.b);
    line.b.console = ConsoleFor(line, line.a);
    return line;
}

} // namespace tcomcat
