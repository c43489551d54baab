// The scripted key reader and output stream discard of the fake platform.
#ifndef TCOM_TESTS_FAKE_CONSOLE_H
#define TCOM_TESTS_FAKE_CONSOLE_H

#include <deque>

namespace fake {

struct Keyboard {
    // What each getch returns, in order; once they run out, getch returns -1.
    std::deque<int> bytes;
    // What each kbhit returns, in order; once they run out, kbhit returns 0.
    std::deque<int> hits;
};

Keyboard &TheKeyboard();

} // namespace fake

#endif
