// The key decoder on its own: what each encoding of a key decodes to, and
// what becomes of bytes that are not a key we know.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/key_decoder.h"

namespace {

using platform::DecodedKey;
using platform::DecodeKey;

DecodedKey Decode(const std::string &bytes, bool more) {
    return DecodeKey(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), more);
}

// The bytes getch would deliver for `input`, decoded key after key as if
// nothing more came after it.
std::vector<int> Deliveries(const std::string &input) {
    std::vector<int> out;
    std::string rest = input;
    while (!rest.empty()) {
        DecodedKey key = Decode(rest, false);
        EXPECT_NE(key.kind, DecodedKey::NeedMore);
        EXPECT_GE(key.length, 1);
        if (key.kind == DecodedKey::ScanCode)
            out.push_back(0);
        out.push_back(key.value);
        rest.erase(0, key.length);
    }
    return out;
}

struct KeyCase {
    const char *what;
    std::string bytes;
    int scanCode;
};

// Every sequence here is one whole key, and decodes the same whether or not
// more bytes may follow.
const KeyCase kKeys[] = {
    // clang-format off
    {"Up, CSI", "\x1b[A", 72},         {"Down, CSI", "\x1b[B", 80},
    {"Right, CSI", "\x1b[C", 77},      {"Left, CSI", "\x1b[D", 75},
    {"Up, SS3", "\x1bOA", 72},         {"Down, SS3", "\x1bOB", 80},
    {"Right, SS3", "\x1bOC", 77},      {"Left, SS3", "\x1bOD", 75},
    {"Home, CSI", "\x1b[H", 71},       {"End, CSI", "\x1b[F", 79},
    {"Home, SS3", "\x1bOH", 71},       {"End, SS3", "\x1bOF", 79},
    {"Home, ~", "\x1b[1~", 71},        {"End, ~", "\x1b[4~", 79},
    {"Home, rxvt", "\x1b[7~", 71},     {"End, rxvt", "\x1b[8~", 79},
    {"Insert", "\x1b[2~", 82},         {"Delete", "\x1b[3~", 83},
    {"Page Up", "\x1b[5~", 73},        {"Page Down", "\x1b[6~", 81},
    {"F1, SS3", "\x1bOP", 59},         {"F2, SS3", "\x1bOQ", 60},
    {"F3, SS3", "\x1bOR", 61},         {"F4, SS3", "\x1bOS", 62},
    {"F1, ~", "\x1b[11~", 59},         {"F2, ~", "\x1b[12~", 60},
    {"F3, ~", "\x1b[13~", 61},         {"F4, ~", "\x1b[14~", 62},
    {"F5", "\x1b[15~", 63},            {"F6", "\x1b[17~", 64},
    {"F7", "\x1b[18~", 65},            {"F8", "\x1b[19~", 66},
    {"F9", "\x1b[20~", 67},            {"F10", "\x1b[21~", 68},
    {"F11", "\x1b[23~", 87},           {"F12", "\x1b[24~", 88},
    {"F1, Linux console", "\x1b[[A", 59}, {"F2, Linux console", "\x1b[[B", 60},
    {"F3, Linux console", "\x1b[[C", 61}, {"F4, Linux console", "\x1b[[D", 62},
    {"F5, Linux console", "\x1b[[E", 63},
    {"Ctrl+Up, xterm", "\x1b[1;5A", 72},  {"Shift+End, xterm", "\x1b[1;2F", 79},
    {"Ctrl+F1, xterm", "\x1b[1;5P", 59},  {"Shift+F5, xterm", "\x1b[15;2~", 63},
    {"Ctrl+Delete, xterm", "\x1b[3;5~", 83}, {"Ctrl+F12, xterm", "\x1b[24;5~", 88},
    {"Shift+F1, old xterm", "\x1bO2P", 59},
    {"keypad 5", "\x1b[E", 76},        {"keypad Enter", "\x1bOM", 28},
    {"keypad /", "\x1bOo", 53},
    // clang-format on
};

TEST(KeyDecoder, EveryEncodingOfAKeyGivesItsScanCode) {
    for (const KeyCase &key : kKeys) {
        for (bool more : {true, false}) {
            DecodedKey got = Decode(key.bytes, more);
            EXPECT_EQ(got.kind, DecodedKey::ScanCode) << key.what;
            EXPECT_EQ(got.length, key.bytes.size()) << key.what;
            EXPECT_EQ(got.value, key.scanCode) << key.what;
        }
    }
}

TEST(KeyDecoder, AKeyIsDecidedByItsOwnBytesAlone) {
    for (const KeyCase &key : kKeys) {
        DecodedKey got = Decode(key.bytes + "x\x1b[A", true);
        EXPECT_EQ(got.kind, DecodedKey::ScanCode) << key.what;
        EXPECT_EQ(got.length, key.bytes.size()) << key.what;
        for (std::size_t cut = 1; cut < key.bytes.size(); ++cut)
            EXPECT_EQ(Decode(key.bytes.substr(0, cut), true).kind, DecodedKey::NeedMore)
                << key.what << " cut after " << cut;
    }
}

TEST(KeyDecoder, CharactersPassUnchanged) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x1b)
            continue;
        DecodedKey got = Decode(std::string(1, static_cast<char>(byte)), true);
        EXPECT_EQ(got.kind, DecodedKey::Character);
        EXPECT_EQ(got.length, 1);
        EXPECT_EQ(got.value, byte);
    }
    // Enter (13, the terminal's own), Backspace as the terminal sends it, and
    // every byte of a multi-byte character.
    EXPECT_EQ(Deliveries("\r\x7f\xc3\xa9\xe2\x82\xac"), (std::vector<int>{13, 127, 0xc3, 0xa9, 0xe2, 0x82, 0xac}));
}

TEST(KeyDecoder, KeysWithACharacterInSequenceFormGiveTheCharacter) {
    EXPECT_EQ(Deliveries("\x1b[Z"), (std::vector<int>{9})); // Shift+Tab
    EXPECT_EQ(Deliveries("\x1bOj\x1bOp\x1bOy\x1bOn"), (std::vector<int>{'*', '0', '9', '.'}));
}

TEST(KeyDecoder, EscapeAloneWaitsThenIsTheEscapeKey) {
    EXPECT_EQ(Decode("\x1b", true).kind, DecodedKey::NeedMore);
    DecodedKey alone = Decode("\x1b", false);
    EXPECT_EQ(alone.kind, DecodedKey::Character);
    EXPECT_EQ(alone.length, 1);
    EXPECT_EQ(alone.value, 0x1b);
}

TEST(KeyDecoder, NothingToDecodeNeedsMore) {
    EXPECT_EQ(Decode("", true).kind, DecodedKey::NeedMore);
    EXPECT_EQ(Decode("", true).length, 0);
}

// Each of these is delivered byte for byte, as typed, nothing lost.
TEST(KeyDecoder, WhatIsNoKeyWeKnowComesByteForByte) {
    const std::string unknown[] = {
        "\x1b[99z",     // an unknown final
        "\x1b[99~",     // an unknown ~ number
        "\x1b[5A",      // a letter form whose number is not 1
        "\x1b[?1;2c",   // a private-parameter report
        "\x1b[1$",      // an intermediate byte
        "\x1b[[Z",      // Linux console form past F5
        "\x1bOz",       // an unknown SS3 final
        "\x1bx",        // Alt+x
        "\x1b\x1b",     // Escape twice
        "\x1b[1;5\x01", // a control byte inside a sequence
    };
    for (const std::string &bytes : unknown) {
        std::vector<int> expected(bytes.begin(), bytes.end());
        for (int &byte : expected)
            byte &= 0xff;
        EXPECT_EQ(Deliveries(bytes), expected) << bytes.substr(1);
    }
}

TEST(KeyDecoder, ASequenceCutShortWaitsThenComesByteForByte) {
    for (const std::string cut : {"\x1b[", "\x1b[1", "\x1b[1;", "\x1b[15", "\x1bO", "\x1bO5", "\x1b[["}) {
        EXPECT_EQ(Decode(cut, true).kind, DecodedKey::NeedMore) << cut.substr(1);
        std::vector<int> expected(cut.begin(), cut.end());
        EXPECT_EQ(Deliveries(cut), expected) << cut.substr(1);
    }
}

TEST(KeyDecoder, ASequenceLongerThanAnyKeyIsNotWaitedFor) {
    std::string longer = "\x1b[" + std::string(platform::kLongestKeySequence, '1');
    DecodedKey got = Decode(longer, true);
    EXPECT_EQ(got.kind, DecodedKey::Character);
    EXPECT_EQ(got.length, 1);
    // One byte short of the bound still waits.
    EXPECT_EQ(Decode(longer.substr(0, platform::kLongestKeySequence - 1), true).kind, DecodedKey::NeedMore);
}

TEST(KeyDecoder, KeysTypedBackToBackDecodeInOrder) {
    EXPECT_EQ(Deliveries("a\x1b[A\x1bOPb\x1b[24~\x1b[[E\r"),
              (std::vector<int>{'a', 0, 72, 0, 59, 'b', 0, 88, 0, 63, 13}));
}

} // namespace
