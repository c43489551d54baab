// What typing at the terminal sends and shows, as a table.
#include "console_keys.h"

#include <gtest/gtest.h>

namespace tcomcat {
namespace {

// One row: the bytes typed, what must go to the far side, what must appear on the terminal, and
// whether the filter must report a quit.
struct Typing {
    const char *name;
    ConsoleOptions options;
    std::string typed;
    std::string sent;
    std::string shown;
    bool quits;
};

// The second value turns the local echo on.
constexpr ConsoleOptions kPlain{EnterKey::Cr, false};
constexpr ConsoleOptions kLf{EnterKey::Lf, false};
constexpr ConsoleOptions kCrLfEcho{EnterKey::CrLf, true};
constexpr ConsoleOptions kEcho{EnterKey::Cr, true};

// Ctrl+] (0x1d) is held until the next key decides: q quits and sends neither, a second Ctrl+]
// sends a single 0x1d, and Enter sends both, so 1d 0d under kLf becomes 1d 0a.
TEST(KeyFilter, SendsTheTerminalsBytesMappingOnlyEnter) {
    const Typing cases[] = {
        {"Up and a function key pass as the terminal sends them", kPlain, "\x1b[A\x1bOP", "\x1b[A\x1bOP", "", false},
        {"Enter is CR by default", kPlain, "ls\r", "ls\r", "", false},
        {"Enter mapped to LF", kLf, "1+1\r", "1+1\n", "", false},
        {"a typed LF (Ctrl+J) stays LF", kPlain, "\n", "\n", "", false},
        {"Enter mapped to CR LF, with the echo", kCrLfEcho, "AT\r", "AT\r\n", "AT\r\n", false},
        {"the echo shows Enter as a new line", kEcho, "a\r", "a\r", "a\r\n", false},
        {"Ctrl+C and Ctrl+Z pass as bytes", kPlain, "\x03\x1a", "\x03\x1a", "", false},
        {"the escape is neither sent nor shown", kEcho, "a\x1dq", "a", "a", true},
        {"Ctrl+] before Enter sends both, Enter mapped", kLf, "\x1d\r", "\x1d\n", "", false},
        {"Ctrl+] twice sends one", kPlain, "\x1d\x1d", "\x1d", "", false},
    };
    for (const Typing &c : cases) {
        SCOPED_TRACE(c.name);
        KeyFilter keys(c.options);
        std::string sent;
        std::string shown;
        // One filter takes the whole row, as an escape spans two calls. Feed appends to both
        // strings, so the growth of sent is what this key added: for Ctrl+] then Enter under kLf,
        // nothing and then two bytes.
        for (char key : c.typed) {
            std::size_t before = sent.size();
            keys.Feed(static_cast<unsigned char>(key), sent, shown);
            EXPECT_LE(sent.size() - before, KeyFilter::kMostPerKey);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(keys.Quit(), c.quits);
    }
}

// A code without a sequence gives an empty string, as 0x01 and 0x00 do.
TEST(TerminalSequence, GivesWhatATerminalSendsForAScanCode) {
    const std::pair<unsigned char, const char *> cases[] = {
        {0x48, "\x1b[A"}, {0x50, "\x1b[B"},  {0x4d, "\x1b[C"}, {0x4b, "\x1b[D"},   {0x47, "\x1b[H"},
        {0x4f, "\x1b[F"}, {0x53, "\x1b[3~"}, {0x3b, "\x1bOP"}, {0x44, "\x1b[21~"}, {0x58, "\x1b[24~"},
        {0x1c, "\r"},     {0x01, ""},        {0x00, ""},
    };
    // The code is printed as an int, so a failure shows a number and not a character.
    for (auto [scanCode, bytes] : cases)
        EXPECT_EQ(TerminalSequence(scanCode), bytes) << int(scanCode);
}

} // namespace
} // namespace tcomcat
