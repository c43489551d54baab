#include "escape.h"

namespace tcomcat {

unsigned EscapeFilter::Feed(unsigned char key, unsigned char out[2]) {
    if (quit_)
        return 0;
    switch (state_) {
    case State::ScanCode:
        state_ = State::Plain;
        out[0] = key;
        return 1;
    case State::Escape:
        state_ = key == 0 ? State::ScanCode : State::Plain;
        if (key == kQuitKey || key == 'Q') {
            quit_ = true;
            return 0;
        }
        out[0] = kEscapeKey;
        if (key == kEscapeKey)
            return 1;
        out[1] = key;
        return 2;
    case State::Plain:
        break;
    }
    if (key == kEscapeKey) {
        state_ = State::Escape;
        return 0;
    }
    if (key == 0)
        state_ = State::ScanCode;
    out[0] = key;
    return 1;
}

} // namespace tcomcat
