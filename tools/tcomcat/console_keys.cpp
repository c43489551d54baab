#include "console_keys.h"

namespace tcomcat {

// TStdio leaves OutCount alone; the bridge reads it on every port.
ConsoleKeys::ConsoleKeys() { OutCount = 0; }

unsigned short ConsoleKeys::BytesReady() {
    if (escape_.Quit())
        return 0;
    return signals_.Pending() ? 1 : TStdio::BytesReady();
}

unsigned short ConsoleKeys::ReadBytes(unsigned char *destination, unsigned short max) {
    unsigned short count = 0;
    // One key can become three bytes: a held-back Ctrl+], then 0 and a scan code.
    while (max - count >= 3 && !escape_.Quit()) {
        unsigned n;
        if (int key = signals_.Take(); key >= 0)
            n = escape_.Feed(static_cast<unsigned char>(key), destination + count);
        else if (TStdio::BytesReady() == 1)
            n = Take(destination + count);
        else
            break;
        count = static_cast<unsigned short>(count + n);
    }
    return count;
}

unsigned ConsoleKeys::Take(unsigned char *out) {
    unsigned char key = TStdio::ReadByte();
    unsigned n = escape_.Feed(key, out);
    // A key without a character comes as 0 and a scan code that the port
    // holds back: take it now, or it would wait for the next key press.
    if (key == 0)
        n += escape_.Feed(TStdio::ReadByte(), out + n);
    return n;
}

unsigned short ConsoleKeys::Carrier() { return escape_.Quit() ? 0 : 1; }

} // namespace tcomcat
