// What one endpoint argument of tcomcat asks for, read from its text.
//
// ParseEndpoint is a pure function from text to a result: no I/O, no global
// state, so it can be fed any bytes at all (the unit tests do it from a table,
// a fuzzer may do it at random). Opening what the text names is the endpoint
// factory's job (endpoint.h).
#ifndef TCOMCAT_ENDPOINT_TEXT_H
#define TCOMCAT_ENDPOINT_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "console_keys.h"
#include "line_settings.h"

namespace tcomcat {

enum class Kind { Serial, Tcp, TcpListen, Exec, Console };

// The longest device path the system takes.
constexpr std::size_t kMaxDevicePath = 4095;
// Longer than any host name the resolver takes.
constexpr std::size_t kMaxHostName = 255;

struct EndpointRequest {
    Kind kind = Kind::Console;
    // serial:DEVICE[,BAUD[,FRAMING[,FLOW]]]
    std::string device;
    LineState line{115200};
    // tcp:HOST:PORT and tcp-listen:[ADDRESS:]PORT; for tcp-listen an empty
    // host is every local address.
    std::string host;
    std::uint16_t port = 0;
    // tcp-listen:...,rfc2217: clients speak Telnet with the COM port option;
    // tcp:...,rfc2217: we speak it to the server
    bool comPort = false;
    // Whether the text gave line settings (a BAUD and what follows it): for
    // tcp:...,rfc2217, the settings to ask the server for
    bool setsLine = false;
    // tcp: how long a connect may take before it is given up (set from the
    // command line's --connect-timeout)
    unsigned connectMilliseconds = 10000;
    // exec:COMMAND
    std::string command;
    // console, set from the command line's options
    ConsoleOptions console;
};

struct EndpointParse {
    bool ok = false;
    EndpointRequest request;
    // When !ok: what is wrong, in words a user can act on (without the
    // endpoint text itself, which the caller puts in front).
    std::string error;
};

EndpointParse ParseEndpoint(std::string_view text);

// The kind's name as the user writes it ("tcp-listen").
std::string_view KindName(Kind kind);

} // namespace tcomcat

#endif
