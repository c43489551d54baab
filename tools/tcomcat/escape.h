// The console's way out: Ctrl+] then q quits tcomcat. Every other key passes
// through as the console port gives it (Ctrl+C as the byte 3), and Ctrl+]
// typed twice sends one Ctrl+].
//
// The console port gives a key without a character as 0 and a scan code; the
// byte after a 0 is therefore a scan code and never starts the escape.
#ifndef TCOMCAT_ESCAPE_H
#define TCOMCAT_ESCAPE_H

namespace tcomcat {

constexpr unsigned char kEscapeKey = 0x1d; // Ctrl+]
constexpr unsigned char kQuitKey = 'q';

class EscapeFilter {
public:
    // Takes one byte from the keyboard; stores the bytes to pass on in `out`
    // and returns how many (0, 1 or 2).
    unsigned Feed(unsigned char key, unsigned char out[2]);
    bool Quit() const { return quit_; }

private:
    enum class State { Plain, Escape, ScanCode };
    State state_ = State::Plain;
    bool quit_ = false;
};

} // namespace tcomcat

#endif
