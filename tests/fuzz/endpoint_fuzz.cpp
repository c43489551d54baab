// tcomcat's endpoint grammar against any text: it never crashes or reads
// past the text, answers the same twice, and what it accepts is always
// something the endpoint factory can open as it stands (a device name that
// fits PortName, a framing the serial port takes, a port from 1 to 65535, a
// host or command without a NUL that would cut it short).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endpoint_text.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Same(const tcomcat::EndpointParse &a, const tcomcat::EndpointParse &b) {
    return a.ok == b.ok && a.error == b.error && a.request.kind == b.request.kind &&
           a.request.device == b.request.device && a.request.line == b.request.line &&
           a.request.host == b.request.host && a.request.port == b.request.port &&
           a.request.command == b.request.command;
}

void CheckAccepted(std::string_view text, const tcomcat::EndpointRequest &request) {
    using tcomcat::Kind;
    switch (request.kind) {
    case Kind::Serial:
        Check(StartsWith(text, "serial:" + request.device));
        Check(!request.device.empty() && request.device.size() <= tcomcat::kMaxDevicePath);
        Check(request.device.find('\0') == std::string::npos && request.device.find(',') == std::string::npos);
        Check(request.line.baud >= 1);
        Check(request.line.dataBits >= 5 && request.line.dataBits <= 8);
        Check(request.line.stopBits != tcomcat::StopBits::OneAndHalf);
        Check(request.line.outbound == request.line.inbound);
        break;
    case Kind::Tcp:
        Check(StartsWith(text, "tcp:" + request.host + ":"));
        Check(!request.host.empty() && request.host.size() <= tcomcat::kMaxHostName);
        Check(request.host.find('\0') == std::string::npos && request.host.find(':') == std::string::npos);
        Check(request.port >= 1);
        break;
    case Kind::TcpListen:
        Check(StartsWith(text, "tcp-listen:"));
        Check(request.port >= 1);
        break;
    case Kind::Exec:
        Check(text == "exec:" + request.command);
        Check(request.command.find('\0') == std::string::npos);
        Check(request.command.find_first_not_of(" \t") != std::string::npos);
        break;
    case Kind::Console: Check(text == "console"); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    tcomcat::EndpointParse first = tcomcat::ParseEndpoint(text);
    Check(Same(first, tcomcat::ParseEndpoint(text)));
    if (first.ok)
        CheckAccepted(text, first.request);
    else
        Check(!first.error.empty());
    return 0;
}
