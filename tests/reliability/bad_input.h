// The bad-input tables: each case runs counted, under its own trace.
#ifndef TCOM_TESTS_RELIABILITY_BAD_INPUT_H
#define TCOM_TESTS_RELIABILITY_BAD_INPUT_H

#include <gtest/gtest.h>
#include <vector>

#include "figures.h"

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

} // namespace reliability

#endif
