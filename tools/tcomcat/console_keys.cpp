/*
 * Takes typed bytes through the escape filter, then replaces Enter with the chosen bytes and
 * builds the local echo beside them. Constant tables searched from the top serve the Enter
 * mappings, by value and by word, and the scan code sequences.
 */
#include "console_keys.h"

namespace tcomcat {

namespace {

constexpr unsigned char kEnter = '\r';

// Each Enter mapping: the user's word for it and what Enter then sends.
struct EnterMapping {
    EnterKey enter;
    std::string_view name;
    std::string_view bytes;
};

// Each EnterKey needs a row here, and the first row is also what EnterBytes falls back on.
constexpr EnterMapping kEnterMappings[] = {
    {EnterKey::Cr, "cr", "\r"},
    {EnterKey::Lf, "lf", "\n"},
    {EnterKey::CrLf, "crlf", "\r\n"},
};

std::string_view EnterBytes(EnterKey enter) {
    for (const EnterMapping &mapping : kEnterMappings)
        if (mapping.enter == enter)
            return mapping.bytes;
    return kEnterMappings[0].bytes;
}

struct KeySequence {
    unsigned char scanCode;
    const char *bytes;
};

// The bytes are read up to their NUL, so a sequence cannot contain one. The character after \x1b
// must not be a hex digit, or it would become part of the escape; '[' and 'O' both end it.
constexpr KeySequence kSequences[] = {
    // clang-format off
    {0x48, "\x1b[A"},   {0x50, "\x1b[B"},   {0x4d, "\x1b[C"},   {0x4b, "\x1b[D"},   {0x47, "\x1b[H"},
    {0x4f, "\x1b[F"},   {0x49, "\x1b[5~"},  {0x51, "\x1b[6~"},  {0x52, "\x1b[2~"},  {0x53, "\x1b[3~"},
    {0x3b, "\x1bOP"},   {0x3c, "\x1bOQ"},   {0x3d, "\x1bOR"},   {0x3e, "\x1bOS"},   {0x3f, "\x1b[15~"},
    {0x40, "\x1b[17~"}, {0x41, "\x1b[18~"}, {0x42, "\x1b[19~"}, {0x43, "\x1b[20~"}, {0x44, "\x1b[21~"},
    {0x57, "\x1b[23~"}, {0x58, "\x1b[24~"},
    // The keypad's Enter and slash, which the console gives apart from the main keys.
    {0x1c, "\r"},      {0x35, "/"},
    // clang-format on
};

} // namespace

void KeyFilter::Feed(unsigned char key, std::string &send, std::string &show) {
    unsigned char passed[2];
    // A held Ctrl+] followed by Enter comes out as two bytes. With CR LF they add 1 + 2 = 3 to
    // `send`, the limit in kMostPerKey by which ConsoleStream::ReadBytes sizes its reads.
    unsigned n = escape_.Feed(key, passed);
    for (unsigned i = 0; i < n; ++i) {
        if (passed[i] == kEnter) {
            send += EnterBytes(options_.enter);
            // The echo is CR LF whichever mapping is sent, so the cursor goes to the start of a
            // new line.
            if (options_.echo)
                show += "\r\n";
        } else {
            send += static_cast<char>(passed[i]);
            if (options_.echo)
                show += static_cast<char>(passed[i]);
        }
    }
}

std::string_view TerminalSequence(unsigned char scanCode) {
    for (const KeySequence &key : kSequences)
        if (key.scanCode == scanCode)
            return key.bytes;
    return {};
}

// The match is exact, case included: "CRLF" names nothing.
std::optional<EnterKey> EnterNamed(std::string_view word) {
    for (const EnterMapping &mapping : kEnterMappings)
        if (mapping.name == word)
            return mapping.enter;
    return std::nullopt;
}

} // namespace tcomcat
