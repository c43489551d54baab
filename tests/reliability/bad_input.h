// The bad-input tables: each case runs counted, under its own trace.
#ifndef TCOM_TESTS_RELIABILITY_BAD_INPUT_H
#define TCOM_TESTS_RELIABILITY_BAD_INPUT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "figures.h"
#include "tcom.h"

namespace reliability {

struct Case {
    const char *what;
    void (*run)();
};

inline void RunTable(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BadInput counted;
        c.run();
    }
}

// Puts exactly these bytes in the port's 16-byte PortName, zeros after them:
// a name may fill the field and have no terminator.
inline void Name(TSerial &port, std::string_view bytes) {
    std::memset(port.PortName, 0, sizeof port.PortName);
    std::memcpy(port.PortName, bytes.data(), bytes.size() < sizeof port.PortName ? bytes.size() : sizeof port.PortName);
}

// A serial port named so opens nothing.
inline void ExpectRefused(std::string_view name) {
    TSerial port;
    Name(port, name);
    EXPECT_EQ(port.Initialize(), 0);
}

} // namespace reliability

#endif
