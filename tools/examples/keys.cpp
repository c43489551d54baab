// Shows what each key gives through TStdio: the byte, or 0 and the scan code
// for a key without a character. Type q to quit.
//
// Everything it prints goes through the same port it reads from.
#include <cstdio>
#include <cstring>

#include "tcom.h"

namespace {

// Covers no code from 59 to 68; Describe works those names out by arithmetic.
const char *ScanName(unsigned char code) {
    switch (code) {
    case 71: return "Home";
    case 72: return "Up";
    case 73: return "PgUp";
    case 75: return "Left";
    case 76: return "Keypad 5";
    case 77: return "Right";
    case 79: return "End";
    case 80: return "Down";
    case 81: return "PgDn";
    case 82: return "Insert";
    case 83: return "Delete";
    case 87: return "F11";
    case 88: return "F12";
    default: return nullptr;
    }
}

void Describe(char *line, std::size_t size, unsigned char byte, TStdio &console) {
    if (byte == 0) {
        // The scan code arrives as a byte of its own. Left unread, it would be taken for the next
        // key: Up (72) would then show as 'H'.
        unsigned char code = console.ReadByte();
        const char *name = ScanName(code);
        // Codes 59 to 68 give F1 to F10, as 59 - 58 = 1.
        if (name != nullptr)
            std::snprintf(line, size, "key 0 %u %s\n", code, name);
        else if (code >= 59 && code <= 68)
            std::snprintf(line, size, "key 0 %u F%u\n", code, code - 58u);
        else
            std::snprintf(line, size, "key 0 %u\n", code);
    } else if (byte == 13) {
        // Enter, Tab and Escape are tested before the range below 32, which would show 13 as
        // Ctrl+M.
        std::snprintf(line, size, "key 13 Enter\n");
    } else if (byte == 9) {
        std::snprintf(line, size, "key 9 Tab\n");
    } else if (byte == 27) {
        std::snprintf(line, size, "key 27 Escape\n");
    } else if (byte < 32) {
        // Adding 64 gives the letter: 3 becomes 67, 'C'.
        std::snprintf(line, size, "key %u Ctrl+%c\n", byte, byte + 64);
    } else if (byte < 127) {
        std::snprintf(line, size, "key %u '%c'\n", byte, byte);
    } else {
        std::snprintf(line, size, "key %u\n", byte);
    }
}

void Print(TStdio &console, const char *text) {
    console.BufferBytes(reinterpret_cast<unsigned char *>(const_cast<char *>(text)),
                        static_cast<unsigned short>(std::strlen(text)));
    // Without this the line could stay in the buffer while main waits for the next key.
    console.UnbufferBytes();
}

} // namespace

int main() {
    TStdio console;
    console.Initialize();
    Print(console, "press keys, q quits\n");
    for (;;) {
        unsigned char byte = console.ReadByte();
        // A 255 with more bytes waiting is still described as a key.
        if (byte == 255 && console.BytesReady() == 0) {
            Print(console, "no terminal to read keys from\n");
            return 1;
        }
        char line[64];
        Describe(line, sizeof line, byte, console);
        Print(console, line);
        // Tested after printing, so q is shown too; a scan code of 113 does not quit, since byte
        // stays 0 here.
        if (byte == 'q')
            return 0;
    }
}
