// kbhit, getch and kbclear over the console's own input queue ("CONIN$", whatever
// standard input is redirected to).
//
// Each key press yields its character, or 0 and then its scan code when it has
// no character or is an enhanced key (the separate cursor keys, keypad Enter
// and /), and it yields that repeat-count times over. The bytes still owed
// for a key press (a scan code, repeats) are kept per process, between calls,
// and are not in the queue, so kbhit does not see them.
#include "platform/win32/api.h"

namespace platform {
namespace {

enum class Owed { Nothing, ScanCode, Repeats };

// What getch still owes from the last key press. Shared by the whole process,
// as the console is; guarded by `lock`.
struct KeyState {
    Owed owed = Owed::Nothing;
    bool hasCharacter = false;
    unsigned char character = 0;
    unsigned char scanCode = 0;
    unsigned repeats = 0; // deliveries still due after the one in hand
};

KeyState state;
// getch holds it while it waits, so a kbhit on another thread answers only
// once the waiting getch has its key.
SRWLOCK lock = SRWLOCK_INIT;
HANDLE input = INVALID_HANDLE_VALUE;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&lock); }
    ~Locked() { ReleaseSRWLockExclusive(&lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// The console's input, opened on first use and kept for the process. A
// process without a console gets INVALID_HANDLE_VALUE, and asks again next
// time: it may have been given a console since.
HANDLE ConsoleInput() {
    if (input == INVALID_HANDLE_VALUE)
        input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    return input;
}

// Shift, Ctrl and Alt on their own yield nothing; every other key does.
bool IsKeyPress(const INPUT_RECORD &record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    return key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU;
}

// Takes one key press into `state` and returns its first byte.
int Take(const KEY_EVENT_RECORD &key) {
    unsigned char character = static_cast<unsigned char>(key.uChar.AsciiChar);
    state.hasCharacter = character != 0 && (key.dwControlKeyState & ENHANCED_KEY) == 0;
    state.character = character;
    state.scanCode = static_cast<unsigned char>(key.wVirtualScanCode);
    state.repeats = key.wRepeatCount > 1 ? key.wRepeatCount - 1u : 0u;
    if (!state.hasCharacter) {
        state.owed = Owed::ScanCode;
        return 0;
    }
    state.owed = state.repeats != 0 ? Owed::Repeats : Owed::Nothing;
    return character;
}

int PayScanCode() {
    state.owed = state.repeats != 0 ? Owed::Repeats : Owed::Nothing;
    return state.scanCode;
}

int PayRepeat() {
    --state.repeats;
    if (!state.hasCharacter) {
        state.owed = Owed::ScanCode;
        return 0;
    }
    if (state.repeats == 0)
        state.owed = Owed::Nothing;
    return state.character;
}

// Waits for the next key press, one event at a time; -1 when the queue cannot
// be read.
int WaitForKey(HANDLE console) {
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(console, &record, 1, &got))
            return -1;
        if (got == 1 && IsKeyPress(record))
            return Take(record.Event.KeyEvent);
    }
}

int NextByte(HANDLE console) {
    switch (state.owed) {
    case Owed::ScanCode: return PayScanCode();
    case Owed::Repeats: return PayRepeat();
    case Owed::Nothing: break;
    }
    return console == INVALID_HANDLE_VALUE ? -1 : WaitForKey(console);
}

} // namespace

int kbhit() {
    Locked held;
    HANDLE console = ConsoleInput();
    if (console == INVALID_HANDLE_VALUE)
        return 0;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!PeekConsoleInputA(console, &record, 1, &got) || got == 0)
            return 0;
        if (IsKeyPress(record))
            return 1;
        ReadConsoleInputA(console, &record, 1, &got);
    }
}

// Every input-mode flag is cleared while getch runs: no echo, no line editing,
// and a Ctrl+C typed while it waits arrives as the byte 3 rather than as a
// signal. The mode is put back before it returns.
int getch() {
    Locked held;
    HANDLE console = ConsoleInput();
    DWORD mode = 0;
    bool restore = console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode);
    if (restore)
        SetConsoleMode(console, 0);
    int byte = NextByte(restore ? console : INVALID_HANDLE_VALUE);
    if (restore)
        SetConsoleMode(console, mode);
    return byte;
}

void kbclear() {
    Locked held;
    state = KeyState{};
    HANDLE console = ConsoleInput();
    if (console != INVALID_HANDLE_VALUE)
        FlushConsoleInputBuffer(console);
}

} // namespace platform
