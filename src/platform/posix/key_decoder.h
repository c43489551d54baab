// Turns the bytes a terminal sends for a key into what getch delivers.
//
// A key with a character is that byte. A cursor, editing or function key
// arrives as an escape sequence, in whichever of the common encodings the
// terminal uses (CSI "ESC [", SS3 "ESC O", the VT220 "ESC [ n ~" forms and
// the Linux console's "ESC [ [ A"), and decodes to the PC scan code of the
// key; the modifiers a sequence carries are dropped, as the scan code of a
// key does not change with Ctrl or Shift.
//
// The decoder is a pure function so that it can be tested and fuzzed without
// a terminal: the reader keeps the bytes and the clock, and says whether more
// bytes may still come.
#ifndef TCOM_PLATFORM_POSIX_KEY_DECODER_H
#define TCOM_PLATFORM_POSIX_KEY_DECODER_H

#include <cstddef>

namespace platform {

struct DecodedKey {
    enum Kind : unsigned char {
        NeedMore,  // the bytes start a known sequence that is not complete yet
        Character, // deliver `value`
        ScanCode,  // deliver 0, then `value`
    };
    Kind kind;
    unsigned char length; // input bytes the key takes; 0 for NeedMore
    unsigned char value;
};

// No sequence we know is longer; the reader's buffer must hold at least this.
constexpr std::size_t kLongestKeySequence = 16;

// Decodes the key at the head of bytes[0..count). With `more` false the
// bytes are all there will be (the wait for the rest ran out), so the answer
// is never NeedMore: an Escape on its own is the Escape key, and a sequence
// that is cut short or that we do not know yields its bytes one by one,
// starting with the Escape, so nothing typed is lost.
DecodedKey DecodeKey(const unsigned char *bytes, std::size_t count, bool more);

} // namespace platform

#endif
