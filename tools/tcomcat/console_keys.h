// What the keys typed at a terminal become on the other side of the bridge.
//
// A terminal bridge sends the terminal's own bytes: Up is ESC [ A, Enter is
// CR, Ctrl+C is 3. Only Enter is mapped, and only on request (a program read
// through pipes expects LF where a terminal's line discipline would have
// turned CR into one). The console's escape (escape.h) is taken out here, and
// what a local echo shows is decided here too. Pure, so the unit tests feed it
// from a table.
#ifndef TCOMCAT_CONSOLE_KEYS_H
#define TCOMCAT_CONSOLE_KEYS_H

#include <optional>
#include <string>
#include <string_view>

#include "escape.h"

namespace tcomcat {

enum class EnterKey { Cr, Lf, CrLf };

struct ConsoleOptions {
    EnterKey enter = EnterKey::Cr;
    // Shows each typed key on the terminal as well, for a far side that
    // does not echo.
    bool echo = false;
};

class KeyFilter {
public:
    explicit KeyFilter(ConsoleOptions options) : options_(options) {}

    // Takes one byte typed at the terminal: appends what it sends to `send`
    // and what the local echo shows of it to `show`.
    void Feed(unsigned char key, std::string &send, std::string &show);
    bool Quit() const { return escape_.Quit(); }

    // The most bytes that one typed byte can add to `send`: a held Ctrl+]
    // and then an Enter sent as CR LF.
    static constexpr unsigned kMostPerKey = 3;

private:
    ConsoleOptions options_;
    EscapeFilter escape_;
};

// The bytes a terminal sends for the key with PC scan code `scanCode`
// (cursor, editing and function keys; "" for a key it sends nothing for), as
// a VT-style terminal in its usual mode does: Up is ESC [ A.
std::string_view TerminalSequence(unsigned char scanCode);

// The Enter mapping the user's word names ("crlf"); nothing for a word that
// names none.
std::optional<EnterKey> EnterNamed(std::string_view word);

} // namespace tcomcat

#endif
