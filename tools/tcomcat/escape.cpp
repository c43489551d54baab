/*
 * A two-state filter for console keys: Feed holds back a Ctrl+] until the next key decides its
 * meaning.
 */
#include "escape.h"

namespace tcomcat {

unsigned EscapeFilter::Feed(unsigned char key, unsigned char out[2]) {
    if (quit_)
        return 0;
    if (!escaped_) {
        if (key == kEscapeKey) {
            escaped_ = true;
            return 0;
        }
        out[0] = key;
        return 1;
    }
    escaped_ = false;
    if (key == kQuitKey || key == 'Q') {
        quit_ = true;
        return 0;
    }
    // Ctrl+] then x sends both bytes, the held one first.
    out[0] = kEscapeKey;
    if (key == kEscapeKey)
        return 1;
    out[1] = key;
    return 2;
}

} // namespace tcomcat
