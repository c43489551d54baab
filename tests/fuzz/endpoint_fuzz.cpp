// tcomcat's endpoint grammar against any text: it never crashes or reads
// past the text, answers the same twice, and what it accepts is always
// something the endpoint factory can open as it stands (a device name that
// fits PortName, a framing the serial port takes, a port from 1 to 65535, a
// host or command without a NUL that would cut it short).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endpoint.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Same(const tcomcat::EndpointParse &a, const tcomcat::EndpointParse &b) {
    return a.ok == b.ok && a.error == b.error && a.spec.kind == b.spec.kind && a.spec.device == b.spec.device &&
           a.spec.baud == b.spec.baud && a.spec.dataBits == b.spec.dataBits && a.spec.parity == b.spec.parity &&
           a.spec.stopBits == b.spec.stopBits && a.spec.host == b.spec.host && a.spec.port == b.spec.port &&
           a.spec.command == b.spec.command;
}

void CheckAccepted(std::string_view text, const tcomcat::EndpointSpec &spec) {
    using tcomcat::Kind;
    switch (spec.kind) {
    case Kind::Serial:
        Check(StartsWith(text, "serial:" + spec.device));
        Check(!spec.device.empty() && spec.device.size() <= tcomcat::kMaxDeviceName);
        Check(spec.device.find('\0') == std::string::npos && spec.device.find(',') == std::string::npos);
        Check(spec.baud >= 1);
        Check(spec.dataBits >= 5 && spec.dataBits <= 8);
        Check(spec.parity == 'N' || spec.parity == 'E' || spec.parity == 'O' || spec.parity == 'M');
        Check(spec.stopBits == 1);
        break;
    case Kind::Tcp:
        Check(StartsWith(text, "tcp:" + spec.host + ":"));
        Check(!spec.host.empty() && spec.host.size() <= tcomcat::kMaxHostName);
        Check(spec.host.find('\0') == std::string::npos && spec.host.find(':') == std::string::npos);
        Check(spec.port >= 1);
        break;
    case Kind::TcpListen:
        Check(StartsWith(text, "tcp-listen:"));
        Check(spec.port >= 1);
        break;
    case Kind::Exec:
        Check(text == "exec:" + spec.command);
        Check(spec.command.find('\0') == std::string::npos);
        Check(spec.command.find_first_not_of(" \t") != std::string::npos);
        break;
    case Kind::Console:
        Check(text == "console");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tcomcat::EndpointParse first = tcomcat::ParseEndpoint(text);
    Check(Same(first, tcomcat::ParseEndpoint(text)));
    if (first.ok)
        CheckAccepted(text, first.spec);
    else
        Check(!first.error.empty());
    return 0;
}
