/*
 * Feeds key sequences one byte at a time to an EscapeFilter, joins what each call lets through,
 * and checks that and the quit state at the end.
 */
#include "escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tcomcat {
namespace {

// The expected bytes are those of the whole sequence, not of single calls.
struct Case {
    const char *name;
    std::vector<unsigned char> keys;
    std::vector<unsigned char> passed;
    bool quits;
};

const unsigned char E = kEscapeKey;

TEST(EscapeFilter, PassesKeysAndFindsTheQuitSequence) {
    const Case cases[] = {
        {"plain keys", {'a', 'b', 3, 13}, {'a', 'b', 3, 13}, false},
        {"Ctrl+] q quits", {'a', E, 'q'}, {'a'}, true},
        {"Ctrl+] Q quits", {E, 'Q'}, {}, true},
        {"nothing after the quit", {E, 'q', 'x', 'y'}, {}, true},
        {"Ctrl+] twice sends one", {E, E, 'q'}, {E, 'q'}, false},
        {"Ctrl+] then another key sends both", {E, 'x'}, {E, 'x'}, false},
        {"Ctrl+] held until the next key", {E}, {}, false},
        {"a NUL byte is a byte like any other", {0, E, 'q'}, {0}, true},
        {"Ctrl+] then NUL sends both", {E, 0, 'q'}, {E, 0, 'q'}, false},
        {"Ctrl+C passes as a byte", {3, E, 3}, {3, E, 3}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each row, since a held escape or a quit would carry over into the next.
        EscapeFilter filter;
        std::vector<unsigned char> passed;
        for (unsigned char key : c.keys) {
            // Two bytes are the most one key can release: after E gave nothing, 'x' gives E and
            // 'x' together.
            unsigned char out[2];
            unsigned n = filter.Feed(key, out);
            ASSERT_LE(n, 2u);
            passed.insert(passed.end(), out, out + n);
        }
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(filter.Quit(), c.quits);
    }
}

} // namespace
} // namespace tcomcat
