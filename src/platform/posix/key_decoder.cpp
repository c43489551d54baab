#include "platform/posix/key_decoder.h"

namespace platform {
namespace {

constexpr unsigned char kEscape = 0x1b;

constexpr DecodedKey kNeedMore{DecodedKey::NeedMore, 0, 0};

// Bytes that cannot become a key we know: the Escape goes out as itself and
// the bytes after it are decoded afresh, which hands them out one by one.
constexpr DecodedKey kUnknown{DecodedKey::Character, 1, kEscape};

DecodedKey Scan(unsigned char code, std::size_t length) {
    return {DecodedKey::ScanCode, static_cast<unsigned char>(length), code};
}

// A known form that has not ended yet: wait for the rest while it may come.
DecodedKey Incomplete(bool more) { return more ? kNeedMore : kUnknown; }

struct Final {
    unsigned char byte;
    DecodedKey::Kind kind;
    unsigned char value;
};

// The final bytes that CSI and SS3 forms share: xterm sends the cursor keys as
// either, depending on its cursor-key mode, and F1..F4 as SS3 (or CSI once a
// modifier is held); E is the keypad's 5 without Num Lock.
constexpr Final kCursorFinals[] = {
    {'A', DecodedKey::ScanCode, 72}, {'B', DecodedKey::ScanCode, 80}, {'C', DecodedKey::ScanCode, 77},
    {'D', DecodedKey::ScanCode, 75}, {'H', DecodedKey::ScanCode, 71}, {'F', DecodedKey::ScanCode, 79},
    {'E', DecodedKey::ScanCode, 76}, {'P', DecodedKey::ScanCode, 59}, {'Q', DecodedKey::ScanCode, 60},
    {'R', DecodedKey::ScanCode, 61}, {'S', DecodedKey::ScanCode, 62},
};

// Shift+Tab is still the Tab key, whose character is 9.
constexpr Final kCsiFinals[] = {{'Z', DecodedKey::Character, '\t'}};

// The numeric keypad in application mode. Its Enter and / are the enhanced
// keys, which come as scan codes although they have a character; the others
// give their character.
constexpr Final kKeypadFinals[] = {
    {'M', DecodedKey::ScanCode, 28},   {'o', DecodedKey::ScanCode, 53},   {'j', DecodedKey::Character, '*'},
    {'k', DecodedKey::Character, '+'}, {'l', DecodedKey::Character, ','}, {'m', DecodedKey::Character, '-'},
    {'n', DecodedKey::Character, '.'}, {'X', DecodedKey::Character, '='}, {'p', DecodedKey::Character, '0'},
    {'q', DecodedKey::Character, '1'}, {'r', DecodedKey::Character, '2'}, {'s', DecodedKey::Character, '3'},
    {'t', DecodedKey::Character, '4'}, {'u', DecodedKey::Character, '5'}, {'v', DecodedKey::Character, '6'},
    {'w', DecodedKey::Character, '7'}, {'x', DecodedKey::Character, '8'}, {'y', DecodedKey::Character, '9'},
};

template <std::size_t N>
const Final *Find(const Final (&table)[N], unsigned char byte) {
    for (const Final &entry : table)
        if (entry.byte == byte)
            return &entry;
    return nullptr;
}

DecodedKey Named(const Final *entry, std::size_t length) {
    if (entry == nullptr)
        return kUnknown;
    return {entry->kind, static_cast<unsigned char>(length), entry->value};
}

// "ESC [ n ~": the VT220 editing and function keys (xterm, the Linux
// console, tmux and screen, PuTTY); 7 and 8 are rxvt's Home and End.
// 0 for a number that names no key.
unsigned char TildeScanCode(unsigned number) {
    // clang-format off
    switch (number) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Insert
    case 3: return 83;          // Delete
    case 4: case 8: return 79;  // End
    case 5: return 73;          // Page Up
    case 6: return 81;          // Page Down
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(59 + number - 11); // F1..F5
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(64 + number - 17); // F6..F10
    case 23: return 87;         // F11
    case 24: return 88;         // F12
    default: return 0;
    }
    // clang-format on
}

// The Linux console's F1..F5: "ESC [ [ A" to "ESC [ [ E".
DecodedKey DecodeLinuxFunction(const unsigned char *bytes, std::size_t count, bool more) {
    if (count < 4)
        return Incomplete(more);
    if (bytes[3] >= 'A' && bytes[3] <= 'E')
        return Scan(static_cast<unsigned char>(59 + bytes[3] - 'A'), 4);
    return kUnknown;
}

// "ESC [" parameters final. Parameters are decimal numbers separated by ';';
// the first names the key in the ~ forms and is 1 (or absent) in the letter
// forms, the second is a modifier, which we drop. Private parameters,
// intermediate bytes and sub-parameters belong to reports, not to keys.
DecodedKey DecodeCsi(const unsigned char *bytes, std::size_t count, bool more) {
    if (count > 2 && bytes[2] == '[')
        return DecodeLinuxFunction(bytes, count, more);
    unsigned first = 0;
    bool hasFirst = false;
    bool inFirst = true;
    for (std::size_t i = 2; i < count; ++i) {
        if (i >= kLongestKeySequence)
            return kUnknown;
        unsigned char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (inFirst && first < 1000) {
                first = first * 10 + (c - '0');
                hasFirst = true;
            }
        } else if (c == ';') {
            inFirst = false;
        } else if (c == '~') {
            unsigned char code = hasFirst ? TildeScanCode(first) : 0;
            return code != 0 ? Scan(code, i + 1) : kUnknown;
        } else if (c >= 0x40 && c <= 0x7e) {
            if (hasFirst && first != 1)
                return kUnknown;
            const Final *entry = Find(kCursorFinals, c);
            return Named(entry != nullptr ? entry : Find(kCsiFinals, c), i + 1);
        } else {
            return kUnknown;
        }
    }
    return Incomplete(more);
}

// "ESC O" final, with the modifier digits older xterms put before the final.
DecodedKey DecodeSs3(const unsigned char *bytes, std::size_t count, bool more) {
    for (std::size_t i = 2; i < count; ++i) {
        if (i >= kLongestKeySequence)
            return kUnknown;
        unsigned char c = bytes[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c < 0x40 || c > 0x7e)
            return kUnknown;
        const Final *entry = Find(kCursorFinals, c);
        return Named(entry != nullptr ? entry : Find(kKeypadFinals, c), i + 1);
    }
    return Incomplete(more);
}

} // namespace

DecodedKey DecodeKey(const unsigned char *bytes, std::size_t count, bool more) {
    if (count == 0)
        return kNeedMore;
    if (bytes[0] != kEscape)
        return {DecodedKey::Character, 1, bytes[0]};
    if (count == 1)
        return Incomplete(more);
    switch (bytes[1]) {
    case '[': return DecodeCsi(bytes, count, more);
    case 'O': return DecodeSs3(bytes, count, more);
    default: return kUnknown;
    }
}

} // namespace platform
