// What running tcomcat from a test is alike on both targets: waiting for
// what a process says, test data as text, files read whole, and the one line
// tcomcat writes when it refuses to start.
#ifndef TCOMCAT_TESTS_HARNESS_H
#define TCOMCAT_TESTS_HARNESS_H

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/eventually.h"

namespace harness {

using support::Bytes;
using support::Eventually;
using support::Pattern;
using support::Text;
using namespace std::chrono_literals;

// A path in the system's temporary directory for a file of the test's own,
// another at each call; it names the test process and `what`.
std::string TempPath(const std::string &what);

// A file's bytes as they are, "" when it cannot be read.
inline std::string Contents(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An endpoint tcomcat cannot open, or a command line it cannot use, gets one
// line on standard error: "tcomcat: " and the reason, which holds `says`.
inline void ExpectOneErrorLine(const std::string &err, const std::string &says) {
    EXPECT_NE(err.find(says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(err.rfind("tcomcat: ", 0), 0u) << err;
}

} // namespace harness

#endif
