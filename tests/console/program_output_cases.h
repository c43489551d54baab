// The program's own printf output (probe command p) beside the port's, for
// the output tests of both targets: ClearOutbound drops only what the port
// holds, and the two leave in the order of the calls.
#ifndef TCOM_TESTS_CONSOLE_PROGRAM_OUTPUT_CASES_H
#define TCOM_TESTS_CONSOLE_PROGRAM_OUTPUT_CASES_H

#include <string>
#include <vector>

namespace console_test {

struct ProgramOutputCase {
    const char *what;
    std::vector<std::string> commands;
    std::string written;
};

inline const std::vector<ProgramOutputCase> &ProgramOutputCases() {
    static const std::vector<ProgramOutputCase> cases = {
        {"unflushed printf, then port bytes dropped", {"phello ", "bport", "x", "u"}, "hello "},
        {"port bytes dropped, printf after them kept", {"bgone ", "pmine ", "x", "u"}, "mine "},
        {"in turn", {"bone ", "ptwo ", "bthree ", "pfour ", "u"}, "one two three four "},
    };
    return cases;
}

} // namespace console_test

#endif
