#include "command_line.h"

#include <vector>

namespace tcomcat {

namespace {

constexpr std::string_view kUsage =
    R"(usage: tcomcat [options] A B

Copies bytes both ways between the endpoints A and B until one of them ends.

Endpoints:
  serial:DEVICE[,BAUD[,8N1]]  a serial line (default 115200,8N1); data bits 5-8,
                              parity N, E, O or M, 1 stop bit; on Windows COM3
  tcp:HOST:PORT               a TCP connection to HOST (a name or IPv4 address)
  tcp-listen:PORT             a TCP server on every local address: it serves one
                              client at a time and takes the next when it goes
  exec:COMMAND                a program started through the shell, its standard
                              input and output joined to the other side; its exit
                              ends tcomcat with the program's exit status
  console                     this terminal: keys in, output out. Ctrl+] then q
                              quits; Ctrl+C is passed on as a byte; Ctrl+] twice
                              sends one Ctrl+]

Options:
  -v, --verbose  log connects, disconnects and byte counts to standard error
      --once     tcp-listen: serve one client, then exit
  -h, --help     show this help
  -V, --version  show the version

Exit status: 0 when one side ended; the program's status when an exec: program
ended the bridge; 1 when an endpoint cannot be opened; 2 for a bad command line.

Examples:
  tcomcat tcp-listen:7000 serial:/dev/ttyUSB0,9600,8N1   share a serial line over TCP
  tcomcat console serial:/dev/ttyUSB0,115200               talk to a device from the terminal
  tcomcat tcp-listen:7000 'exec:sort -u'                   serve a program over TCP
  tcomcat console tcp:localhost:7000                       a terminal to a TCP server
)";

bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

} // namespace

std::string_view Usage() { return kUsage; }

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
    CommandLine line;
    std::vector<std::string_view> endpoints;
    bool optionsEnded = false;
    for (std::string_view arg : args) {
        if (optionsEnded || !IsOption(arg)) {
            endpoints.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "-V" || arg == "--version") {
            line.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            line.verbose = true;
        } else if (arg == "--once") {
            line.once = true;
        } else if (line.error.empty()) {
            line.error = "unknown option '" + std::string(arg.substr(0, 40)) + "' (try --help)";
        }
    }
    // Asking for help or the version is answered even beside a mistake.
    if (line.help || line.version || !line.error.empty())
        return line;

    if (endpoints.size() != 2) {
        if (endpoints.size() < 2)
            line.error = "two endpoints are needed, A and B (try --help)";
        else
            line.error = "too many arguments: '" + std::string(endpoints[2].substr(0, 40)) +
                         "' (quote a command with spaces: 'exec:sort -u')";
        return line;
    }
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
    bool listens = line.a.kind == Kind::TcpListen || line.b.kind == Kind::TcpListen;
    if (both(Kind::Console))
        line.error = "the console can be only one of the two endpoints";
    else if (both(Kind::TcpListen))
        line.error = "only one endpoint can be tcp-listen";
    else if (line.once && !listens)
        line.error = "--once needs a tcp-listen endpoint";
    return line;
}

} // namespace tcomcat
