// The console's way out: Ctrl+] then q quits tcomcat. Every other byte passes
// through as typed (Ctrl+C as the byte 3), and Ctrl+] typed twice sends one
// Ctrl+].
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
    bool escaped_ = false;
    bool quit_ = false;
};

} // namespace tcomcat

#endif
