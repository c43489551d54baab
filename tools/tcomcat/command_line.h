// The command line of tcomcat, read into what to do. Pure, like the endpoint
// parser it uses: the program prints and exits, this only decides.
#ifndef TCOMCAT_COMMAND_LINE_H
#define TCOMCAT_COMMAND_LINE_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "endpoint_text.h"

namespace tcomcat {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool verbose = false;
    bool once = false;
    // --enter and --echo, for the console endpoint.
    std::optional<EnterKey> enter;
    bool echo = false;
    // -t: how long the other side's reply may take once one side's stream
    // has ended (or it has gone).
    unsigned graceMilliseconds = 500;
    // tcp-listen with exec: one program for every client in turn.
    bool shareProgram = false;
    // tcp-listen: hand a client what came from the other side before it.
    bool keepEarly = false;
    EndpointRequest a;
    EndpointRequest b;
    // Non-empty when the command line is unusable: one line saying why.
    std::string error;
};

// args: the arguments after the program name.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// The --help text.
std::string_view Usage();

} // namespace tcomcat

#endif
