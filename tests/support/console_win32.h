// Typing at a real Windows console from a test: key records are put into the
// console's input queue with WriteConsoleInputA, as the keyboard would.
//
// The test program needs a console of its own: tcom_launch console gives it one.
#ifndef TCOM_TESTS_SUPPORT_CONSOLE_WIN32_H
#define TCOM_TESTS_SUPPORT_CONSOLE_WIN32_H

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/eventually.h"

namespace support {

inline INPUT_RECORD Key(WORD virtualKey, WORD scanCode, char character, DWORD controlState = 0, WORD repeat = 1,
                        BOOL down = TRUE) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlState;
    return record;
}

inline INPUT_RECORD Release(INPUT_RECORD press) {
    press.Event.KeyEvent.bKeyDown = FALSE;
    return press;
}

inline INPUT_RECORD Focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

inline INPUT_RECORD Mouse() {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return record;
}

inline const INPUT_RECORD kShift = Key(VK_SHIFT, 0x2a, 0, SHIFT_PRESSED);
inline const INPUT_RECORD kCtrl = Key(VK_CONTROL, 0x1d, 0, LEFT_CTRL_PRESSED);
inline const INPUT_RECORD kAlt = Key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED);
inline const INPUT_RECORD kCtrlC = Key('C', 0x2e, 3, LEFT_CTRL_PRESSED);
inline const INPUT_RECORD kA = Key('A', 0x1e, 'a');
inline const INPUT_RECORD kB = Key('B', 0x30, 'b');
inline const INPUT_RECORD kF1 = Key(VK_F1, 0x3b, 0);

// A Ctrl+C that reaches the console as a signal, rather than as a key, would
// end the test program: it is counted instead, and every test expects none.
inline std::atomic<int> interrupts{0};

inline BOOL WINAPI CountInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT)
        ++interrupts;
    return TRUE;
}

// The console's input queue (CONIN$) or its screen (CONOUT$), to read and
// write; INVALID_HANDLE_VALUE in a program that has no console.
inline HANDLE OpenConsole(const char *name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// Each test starts with an empty input queue and leaves one; the input mode is
// put back after it.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = OpenConsole("CONIN$");
        ASSERT_NE(input_, INVALID_HANDLE_VALUE) << "no console: run through tcom_launch console";
        ASSERT_TRUE(GetConsoleMode(input_, &savedMode_));
        FlushConsoleInputBuffer(input_);
        interrupts = 0;
        ASSERT_TRUE(SetConsoleCtrlHandler(CountInterrupt, TRUE));
    }

    void TearDown() override {
        using namespace std::chrono_literals;
        if (input_ == INVALID_HANDLE_VALUE)
            return;
        EXPECT_EQ(Waiting(), 0u) << "a test left events in the queue";
        std::this_thread::sleep_for(50ms); // a signal is handled on a thread of its own
        EXPECT_EQ(interrupts, 0) << "Ctrl+C arrived as a signal";
        SetConsoleCtrlHandler(CountInterrupt, FALSE);
        SetConsoleMode(input_, savedMode_);
        CloseHandle(input_);
    }

    void Type(std::initializer_list<INPUT_RECORD> records) { Type(std::vector<INPUT_RECORD>(records)); }

    void Type(const std::vector<INPUT_RECORD> &records) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputA(input_, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }

    DWORD Waiting() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(input_, &count);
        return count;
    }

    DWORD Mode() {
        DWORD mode = 0;
        GetConsoleMode(input_, &mode);
        return mode;
    }

    // A read on a thread of its own, which may wait. One still waiting when
    // the test wants its byte fails the test and is given a key to end on, so
    // the program never hangs.
    class PendingRead {
    public:
        PendingRead(ConsoleTest &console, std::function<int()> read)
            : console_(console), read_(std::move(read)), thread_([this] {
                  byte_ = read_();
                  done_ = true;
              }) {}
        ~PendingRead() { Byte(); }
        PendingRead(const PendingRead &) = delete;
        PendingRead &operator=(const PendingRead &) = delete;

        bool Done() const { return done_; }
        int Byte() {
            if (!thread_.joinable())
                return byte_;
            if (!Eventually([this] { return Done(); }, std::chrono::seconds(10))) {
                ADD_FAILURE() << "the read still waits";
                console_.Type({Key('Z', 0x2c, 'z')});
            }
            thread_.join();
            return byte_;
        }

    private:
        ConsoleTest &console_;
        std::function<int()> read_;
        std::atomic<bool> done_{false};
        int byte_ = -2;
        std::thread thread_;
    };

    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD savedMode_ = 0;
};

} // namespace support

#endif
