// The endpoint grammar:
//   serial:DEVICE[,BAUD[,FRAMING[,FLOW]]]   FRAMING: data bits 5-8, parity N/E/O/M,
//                                           stop bits 1 or 2; FLOW: none, rtscts, xonxoff
//   tcp:HOST:PORT[,OPTION...]               OPTION: rfc2217[,BAUD[,FRAMING[,FLOW]]], last
//   tcp-listen:[ADDRESS:]PORT[,OPTION...]  OPTION: rfc2217
//   exec:COMMAND                            (taken whole: commas and colons are the command's)
//   console
#include "endpoint_text.h"

#include <optional>

namespace tcomcat {

namespace {

EndpointParse Fail(std::string message) {
    EndpointParse result;
    result.error = std::move(message);
    return result;
}

EndpointParse Succeed(EndpointRequest request) {
    EndpointParse result;
    result.ok = true;
    result.request = std::move(request);
    return result;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A whole decimal number within [low, high], digits only (no sign, no
// spaces); nullopt otherwise. Long runs of leading zeros are fine; overflow
// is caught before it happens.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t low, std::uint64_t high) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > high)
            return std::nullopt;
    }
    if (value < low)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> TcpPort(std::string_view text) {
    auto value = Number(text, 1, 65535);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

const char kPortRange[] = "a TCP port is a number from 1 to 65535";

// Every name we hand on ends up as a C string: a NUL inside it would cut it
// short and open something other than what was asked for.
bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Built by appending: g++ 12 at -O2 takes `"'" + std::string(text)` for an
// overlapping copy (-Wrestrict) and fails the Release build.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
}

EndpointParse ParseFraming(std::string_view text, EndpointRequest request) {
    if (text.size() != 3)
        return Fail("framing " + Quoted(text.substr(0, 40)) + " must be three characters, for example 8N1");
    if (text[0] < '5' || text[0] > '8')
        return Fail("data bits must be 5, 6, 7 or 8 (framing " + Quoted(text) + ")");
    auto parity = ParityOfLetter(text[1]);
    if (!parity || *parity == Parity::Space)
        return Fail("parity must be N, E, O or M (framing " + Quoted(text) + ")");
    if (text[2] != '1' && text[2] != '2')
        return Fail("stop bits must be 1 or 2 (framing " + Quoted(text) + ")");
    request.line.dataBits = static_cast<unsigned char>(text[0] - '0');
    request.line.parity = *parity;
    request.line.stopBits = text[2] == '1' ? StopBits::One : StopBits::Two;
    return Succeed(std::move(request));
}

// The settings after a comma, one at a time: Next gives the next one and
// whether there was one.
class Settings {
public:
    explicit Settings(std::string_view text) : rest_(text) {}
    bool Next(std::string_view &setting) {
        if (done_)
            return false;
        std::size_t comma = rest_.find(',');
        setting = rest_.substr(0, comma);
        done_ = comma == std::string_view::npos;
        rest_ = done_ ? std::string_view{} : rest_.substr(comma + 1);
        return true;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// What is wrong with a non-empty host name or address, "" when nothing is.
std::string HostProblem(std::string_view host) {
    if (HasNul(host))
        return "the host name contains a NUL byte";
    if (host.size() > kMaxHostName)
        return "host name is longer than 255 characters";
    if (host.find(':') != std::string_view::npos || host.front() == '[')
        return "host " + Quoted(host) + " is not an IPv4 address or host name (IPv6 is not supported)";
    return {};
}

// The line settings that end a text: [BAUD[,FRAMING[,FLOW]]]. `form` is the
// whole text's form, for a text with more.
EndpointParse ParseLine(Settings &settings, EndpointRequest request, std::string_view form) {
    std::string_view baud;
    if (!settings.Next(baud))
        return Succeed(std::move(request));
    auto rate = Number(baud, 1, UINT32_MAX);
    if (!rate)
        return Fail("baud rate " + Quoted(baud) + " must be a whole number from 1 to 4294967295");
    request.line.baud = static_cast<std::uint32_t>(*rate);
    request.setsLine = true;

    std::string_view framing;
    if (!settings.Next(framing))
        return Succeed(std::move(request));
    EndpointParse framed = ParseFraming(framing, std::move(request));
    std::string_view flow;
    if (!framed.ok || !settings.Next(flow))
        return framed;
    auto named = FlowNamed(flow);
    if (!named)
        return Fail("flow control " + Quoted(flow.substr(0, 40)) + " must be none, rtscts or xonxoff");
    framed.request.line.outbound = *named;
    framed.request.line.inbound = *named;
    std::string_view extra;
    if (settings.Next(extra))
        return Fail("too many settings: " + std::string(form));
    return framed;
}

// The named options of tcp and tcp-listen, after the address. rfc2217 on
// tcp takes the line settings to ask the server for after it.
EndpointParse ParseOptions(Settings options, EndpointRequest request) {
    std::string_view option;
    while (options.Next(option)) {
        if (option == "rfc2217" && request.kind == Kind::Tcp) {
            request.comPort = true;
            return ParseLine(options, std::move(request), "tcp:HOST:PORT,rfc2217[,BAUD[,8N1[,FLOW]]]");
        }
        if (option == "rfc2217" && request.kind == Kind::TcpListen)
            request.comPort = true;
        else
            return Fail("unknown option " + Quoted(option.substr(0, 40)) + " for " +
                        std::string(KindName(request.kind)));
    }
    return Succeed(std::move(request));
}

EndpointParse ParseSerial(std::string_view rest) {
    EndpointRequest request;
    request.kind = Kind::Serial;
    Settings settings(rest);
    std::string_view device;
    settings.Next(device);
    if (device.empty())
        return Fail("serial needs a device, for example serial:/dev/ttyUSB0 or serial:COM3");
    if (HasNul(device))
        return Fail("the device name contains a NUL byte");
    if (device.size() > kMaxDevicePath)
        return Fail("the device name is longer than " + std::to_string(kMaxDevicePath) + " characters");
    request.device = std::string(device);

    return ParseLine(settings, std::move(request), "serial:DEVICE[,BAUD[,8N1[,FLOW]]]");
}

// What tcp and tcp-listen share after their texts are split: the host (none
// for every local address), the port, then the options.
EndpointParse HostAndPort(Kind kind, std::string_view host, std::string_view port, Settings options) {
    if (!host.empty())
        if (std::string problem = HostProblem(host); !problem.empty())
            return Fail(problem);
    auto number = TcpPort(port);
    if (!number)
        return Fail("port " + Quoted(port) + ": " + kPortRange);
    EndpointRequest request;
    request.kind = kind;
    request.host = std::string(host);
    request.port = *number;
    return ParseOptions(options, std::move(request));
}

EndpointParse ParseTcp(std::string_view text) {
    Settings settings(text);
    std::string_view rest;
    settings.Next(rest);
    std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos)
        return Fail("tcp needs a host and a port, for example tcp:localhost:5000");
    std::string_view host = rest.substr(0, colon);
    std::string_view port = rest.substr(colon + 1);
    if (host.empty())
        return Fail("tcp needs a host before the port, for example tcp:localhost:5000");
    return HostAndPort(Kind::Tcp, host, port, settings);
}

EndpointParse ParseTcpListen(std::string_view text) {
    Settings settings(text);
    std::string_view rest;
    settings.Next(rest);
    std::size_t colon = rest.rfind(':');
    std::string_view address = colon == std::string_view::npos ? std::string_view{} : rest.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
    if (colon != std::string_view::npos && address.empty())
        return Fail("tcp-listen needs an address before the colon, or just the port: tcp-listen:5000");
    return HostAndPort(Kind::TcpListen, address, port, settings);
}

EndpointParse ParseExec(std::string_view rest) {
    if (rest.find_first_not_of(" \t") == std::string_view::npos)
        return Fail("exec needs a command, for example exec:cat or 'exec:sort -u'");
    if (HasNul(rest))
        return Fail("the command contains a NUL byte");
    EndpointRequest request;
    request.kind = Kind::Exec;
    request.command = std::string(rest);
    return Succeed(std::move(request));
}

} // namespace

std::string_view KindName(Kind kind) {
    switch (kind) {
    case Kind::Serial: return "serial";
    case Kind::Tcp: return "tcp";
    case Kind::TcpListen: return "tcp-listen";
    case Kind::Exec: return "exec";
    case Kind::Console: return "console";
    }
    return "?";
}

EndpointParse ParseEndpoint(std::string_view text) {
    if (text == "console")
        return Succeed(EndpointRequest{});
    if (StartsWith(text, "console:"))
        return Fail("console takes no settings: write just console");
    // tcp-listen: before tcp:, which is not its prefix but reads alike.
    if (StartsWith(text, "tcp-listen:"))
        return ParseTcpListen(text.substr(11));
    if (StartsWith(text, "tcp:"))
        return ParseTcp(text.substr(4));
    if (StartsWith(text, "serial:"))
        return ParseSerial(text.substr(7));
    if (StartsWith(text, "exec:"))
        return ParseExec(text.substr(5));
    if (text.empty())
        return Fail("an endpoint cannot be empty");
    std::size_t colon = text.find(':');
    std::string_view kind = text.substr(0, colon);
    if (colon == std::string_view::npos &&
        (kind == "serial" || kind == "tcp" || kind == "tcp-listen" || kind == "exec"))
        return Fail(std::string(kind) + " needs settings after a colon, for example " + std::string(kind) +
                    (kind == "serial" ? ":/dev/ttyUSB0"
                     : kind == "tcp"  ? ":localhost:5000"
                     : kind == "exec" ? ":cat"
                                      : ":5000"));
    return Fail("unknown endpoint kind " + Quoted(kind.substr(0, 40)) +
                " (expected serial:, tcp:, tcp-listen:, exec: or console)");
}

} // namespace tcomcat
