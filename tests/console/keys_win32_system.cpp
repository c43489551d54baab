// The Windows key reader (platform::kbhit and platform::getch) against a real
// console: key records are put into the console's input queue with
// WriteConsoleInputA, as the keyboard would.
//
// Run through tcom_launch: WithConsole in a console of its own, WithoutConsole
// in a process that has none.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/api.h"

namespace {

using namespace std::chrono_literals;

constexpr WORD kNoRepeat = 1;

// A key without a character, such as F1, is passed 0 as its character. The control state matters
// beyond Shift and Ctrl: ENHANCED_KEY is all that separates the keypad's Enter from the main one,
// which share scan code 0x1c and '\r'.
INPUT_RECORD Key(WORD virtualKey, WORD scanCode, char character, DWORD controlState = 0,
                 WORD repeat = kNoRepeat, BOOL down = TRUE) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    // Sets only the low byte of the uChar union; the zeroed record keeps the other byte at 0.
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlState;
    return record;
}

// Works on a copy, so the shared constants can be passed in. The release keeps the control state
// of its press: Release(kShift) still carries SHIFT_PRESSED.
INPUT_RECORD Release(INPUT_RECORD press) {
    press.Event.KeyEvent.bKeyDown = FALSE;
    return press;
}

INPUT_RECORD Focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

INPUT_RECORD Mouse() {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return record;
}

// The modifiers have character 0, just as F1 has, so the character alone cannot tell the reader
// which keys yield nothing. Caps Lock is not in this group: its case below expects 0 and 0x3a.
const INPUT_RECORD kShift = Key(VK_SHIFT, 0x2a, 0, SHIFT_PRESSED);
const INPUT_RECORD kCtrl = Key(VK_CONTROL, 0x1d, 0, LEFT_CTRL_PRESSED);
const INPUT_RECORD kAlt = Key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED);
const INPUT_RECORD kA = Key('A', 0x1e, 'a');
const INPUT_RECORD kB = Key('B', 0x30, 'b');
const INPUT_RECORD kF1 = Key(VK_F1, 0x3b, 0);

// A Ctrl+C that reaches the console as a signal, rather than as a key, would
// end the test program: it is counted instead, and every test expects none.
std::atomic<int> interrupts{0};

// The system calls this on a thread of its own, which is why the counter is atomic. Returning TRUE
// keeps Ctrl+C from the default handler, which would end the process.
BOOL WINAPI CountInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT)
        ++interrupts;
    return TRUE;
}

class WithConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // CONIN$ names the console's input even when standard input is redirected. Write access is
        // needed to put records into the queue.
        input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(input_, INVALID_HANDLE_VALUE) << "no console: run through tcom_launch console";
        ASSERT_TRUE(GetConsoleMode(input_, &savedMode_));
        // Drops events left from before the test, so that Waiting() counts only what the test
        // typed.
        FlushConsoleInputBuffer(input_);
        interrupts = 0;
        ASSERT_TRUE(SetConsoleCtrlHandler(CountInterrupt, TRUE));
    }

    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed assertion; without a console there is
        // nothing to put back.
        if (input_ == INVALID_HANDLE_VALUE)
            return;
        // The checks here are EXPECT, not ASSERT: a fatal one would return before the handler, the
        // mode and the handle are dealt with.
        EXPECT_EQ(Waiting(), 0u) << "a test left events in the queue";
        std::this_thread::sleep_for(50ms); // a signal is handled on a thread of its own
        EXPECT_EQ(interrupts, 0) << "Ctrl+C arrived as a signal";
        SetConsoleCtrlHandler(CountInterrupt, FALSE);
        SetConsoleMode(input_, savedMode_);
        CloseHandle(input_);
    }

    // Puts all records into the queue in one call. A failed ASSERT leaves only this method, so the
    // calling test goes on.
    void Type(std::initializer_list<INPUT_RECORD> records) {
        std::vector<INPUT_RECORD> all(records);
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputA(input_, all.data(), static_cast<DWORD>(all.size()), &written));
        ASSERT_EQ(written, all.size());
    }

    DWORD Waiting() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(input_, &count);
        return count;
    }

    // The mode belongs to the console's input, not to the handle, so this also shows what getch
    // sets on another thread. The tests take 0 as the sign that getch is waiting.
    DWORD Mode() {
        DWORD mode = 0;
        GetConsoleMode(input_, &mode);
        return mode;
    }

    // getch on a thread of its own, which may wait. A getch still waiting
    // when the test wants its byte fails the test and is given a key to end
    // on, so the program never hangs.
    class PendingGetch {
    public:
        explicit PendingGetch(WithConsole &console) : console_(console), thread_([this] {
              // byte_ needs no atomic: it is written before done_ is set and read only after the
              // thread has been joined.
              byte_ = platform::getch();
              done_ = true;
          }) {}
        // Joins on every way out, a failed ASSERT included; destroying a std::thread that is still
        // joinable would end the program.
        ~PendingGetch() { Byte(); }
        bool Done() const { return done_; }
        int Byte() {
            // Already joined: the destructor comes here after a test has called Byte() itself, and
            // gets the stored value.
            if (!thread_.joinable())
                return byte_;
            if (!Eventually([this] { return Done(); })) {
                ADD_FAILURE() << "getch still waits";
                console_.Type({Key('Z', 0x2c, 'z')});
            }
            thread_.join();
            return byte_;
        }

    private:
        WithConsole &console_;
        std::atomic<bool> done_{false};
        // Neither a byte nor the -1 that getch gives without a console.
        int byte_ = -2;
        // Must stay the last member: the thread starts while the members are being initialized and
        // uses done_ and byte_ at once.
        std::thread thread_;
    };

    // Looks every millisecond for up to 10 s and returns as soon as the condition holds, so a
    // passing test loses little time. The last look after the loop catches a change during the
    // final sleep.
    template <class Condition>
    static bool Eventually(Condition condition) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (condition())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD savedMode_ = 0;
};

// One row of the table: the records put in the queue and the exact bytes getch must give for them.
// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct KeyCase {
    const char *name;
    std::vector<INPUT_RECORD> typed;
    std::vector<int> bytes;
};

class Keys : public WithConsole, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, GiveTheirBytesAndNothingElse) {
    const KeyCase &c = GetParam();
    DWORD written = 0;
    // Written here rather than through Type, so that a failure ends the test before getch waits
    // for keys that never came.
    ASSERT_TRUE(WriteConsoleInputA(input_, c.typed.data(), static_cast<DWORD>(c.typed.size()), &written));
    std::vector<int> got;
    // Reads exactly as many bytes as the case lists. One byte too many in the list would leave
    // getch waiting; one too few may go unseen, since kbhit does not count held bytes.
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        got.push_back(platform::getch());
    EXPECT_EQ(got, c.bytes);
    // Also drops trailing releases, such as that of Shift, which TearDown would otherwise find in
    // the queue.
    EXPECT_EQ(platform::kbhit(), 0);
}

const DWORD kEnhanced = ENHANCED_KEY;

// A repeat count applies to the whole key: F1 with count 2 gives 0, 0x3b, 0, 0x3b, not 0, 0, 0x3b,
// 0x3b. A count of 0 still gives the key once.
INSTANTIATE_TEST_SUITE_P(
    Console, Keys,
    ::testing::Values(
        KeyCase{"Letter", {kA}, {'a'}},
        KeyCase{"EnterOfTheMainBlock", {Key(VK_RETURN, 0x1c, '\r')}, {13}},
        KeyCase{"EnterOfTheKeypad", {Key(VK_RETURN, 0x1c, '\r', kEnhanced)}, {0, 0x1c}},
        KeyCase{"SlashOfTheKeypad", {Key(VK_DIVIDE, 0x35, '/', kEnhanced)}, {0, 0x35}},
        KeyCase{"F1", {kF1}, {0, 0x3b}},
        KeyCase{"F12", {Key(VK_F12, 0x58, 0)}, {0, 0x58}},
        KeyCase{"CursorUpGivesZeroNever224", {Key(VK_UP, 0x48, 0, kEnhanced)}, {0, 0x48}},
        KeyCase{"DeleteOfTheEditingBlock", {Key(VK_DELETE, 0x53, 0, kEnhanced)}, {0, 0x53}},
        KeyCase{"CapsLockCounts", {Key(VK_CAPITAL, 0x3a, 0)}, {0, 0x3a}},
        KeyCase{"ShiftAloneYieldsNothing", {kShift, Key('A', 0x1e, 'A', SHIFT_PRESSED), Release(kShift)}, {'A'}},
        KeyCase{"CtrlAndAltAloneYieldNothing", {kCtrl, Release(kCtrl), kAlt, Release(kAlt), kB}, {'b'}},
        KeyCase{"ReleasesYieldNothing", {kA, Release(kA), kB, Release(kB)}, {'a', 'b'}},
        KeyCase{"MouseAndFocusYieldNothing", {Mouse(), Focus(), kA}, {'a'}},
        KeyCase{"RepeatCountThree", {Key('X', 0x2d, 'x', 0, 3)}, {'x', 'x', 'x'}},
        KeyCase{"RepeatCountZeroStillOnce", {Key('Q', 0x10, 'q', 0, 0), kB}, {'q', 'b'}},
        KeyCase{"RepeatedFunctionKeyRepeatsThePair", {Key(VK_F1, 0x3b, 0, 0, 2)}, {0, 0x3b, 0, 0x3b}},
        KeyCase{"RepeatedCursorKey", {Key(VK_LEFT, 0x4b, 0, kEnhanced, 2), kA}, {0, 0x4b, 0, 0x4b, 'a'}}),
    [](const ::testing::TestParamInfo<KeyCase> &param) { return std::string(param.param.name); });

TEST_F(WithConsole, KbhitDropsEventsAheadOfAKeyPressAndKeepsIt) {
    Type({kShift, Release(kShift), Focus(), Mouse(), kA, Release(kA)});
    EXPECT_EQ(platform::kbhit(), 1);
    // Six events were typed; the four ahead of the press (Shift, its release, focus, mouse) are
    // gone.
    EXPECT_EQ(Waiting(), 2u); // the press of a and its release
    EXPECT_EQ(platform::kbhit(), 1);
    EXPECT_EQ(platform::getch(), 'a');
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(WithConsole, KbhitOnShiftPressedAndReleasedIsZeroAndEmptiesTheQueue) {
    Type({kShift, Release(kShift)});
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(WithConsole, KbhitIsZeroOnAnEmptyQueue) { EXPECT_EQ(platform::kbhit(), 0); }

TEST_F(WithConsole, HeldScanCodeComesAtOnceThoughKbhitDoesNotSeeIt) {
    Type({kF1});
    EXPECT_EQ(platform::kbhit(), 1);
    EXPECT_EQ(platform::getch(), 0);
    // F1 is a single record, and the first getch took it. The 0x3b still due is held by the
    // reader, while kbhit looks at the queue alone.
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(platform::getch(), 0x3b);
}

TEST_F(WithConsole, RepeatsStillDueAreNotCountedByKbhit) {
    Type({Key('R', 0x13, 'r', 0, 3)});
    EXPECT_EQ(platform::getch(), 'r');
    // The first getch took the one record with its count of 3, so the queue is empty although two
    // more r are due.
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(platform::getch(), 'r');
    EXPECT_EQ(platform::getch(), 'r');
    EXPECT_EQ(platform::kbhit(), 0);
}

TEST_F(WithConsole, HeldScanCodeComesBeforeTheNextKey) {
    Type({kF1, kA});
    EXPECT_EQ(platform::getch(), 0);
    EXPECT_EQ(platform::kbhit(), 1); // a waits in the queue
    EXPECT_EQ(platform::getch(), 0x3b);
    EXPECT_EQ(platform::getch(), 'a');
}

TEST_F(WithConsole, GetchWaitsForAKeyPressWithEveryInputModeFlagCleared) {
    const DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ASSERT_TRUE(SetConsoleMode(input_, cooked));
    PendingGetch pending(*this);
    // Typing before the mode is 0 would not show that getch waits, only that it finds a key.
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; })) << "mode while waiting: " << Mode();
    Type({kShift, Release(kShift)});
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pending.Done()) << "getch returned on Shift alone";
    Type({kB});
    EXPECT_EQ(pending.Byte(), 'b');
    // Byte() has joined the thread, so getch has returned and must have put the mode back by now.
    EXPECT_EQ(Mode(), cooked);
}

TEST_F(WithConsole, ModeIsPutBackAfterAHeldByteToo) {
    const DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT;
    ASSERT_TRUE(SetConsoleMode(input_, mode));
    Type({kF1});
    EXPECT_EQ(platform::getch(), 0);
    EXPECT_EQ(Mode(), mode);
    // This call takes nothing from the queue, but has to leave the mode alone just the same.
    EXPECT_EQ(platform::getch(), 0x3b);
    EXPECT_EQ(Mode(), mode);
}

TEST_F(WithConsole, CtrlCTypedWhileGetchWaitsArrivesAsThreeNotAsASignal) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT));
    PendingGetch pending(*this);
    // With processed input still on, the Ctrl+C typed next would become a signal, so the test must
    // not type before getch has cleared the mode.
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; }));
    Type({kCtrl, Key('C', 0x2e, 3, LEFT_CTRL_PRESSED), Release(kCtrl)});
    EXPECT_EQ(pending.Byte(), 3);
    EXPECT_EQ(platform::kbhit(), 0); // drops the release of Ctrl
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(interrupts, 0);
}

// The fixture's own check, shown to bite: with processed input, as the mode
// is between reads, Ctrl+C is a signal and never reaches the queue.
TEST_F(WithConsole, CtrlCTypedWhileNoGetchWaitsIsASignal) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT));
    Type({Key('C', 0x2e, 3, LEFT_CTRL_PRESSED)});
    EXPECT_TRUE(Eventually([] { return interrupts == 1; }));
    EXPECT_EQ(platform::kbhit(), 0);
    // TearDown expects no interrupts, so the one provoked here is taken back.
    interrupts = 0;
}

TEST_F(WithConsole, KbhitOnAnotherThreadWaitsForTheWaitingGetch) {
    PendingGetch pending(*this);
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; }));
    std::atomic<int> seen{-1};
    // No ASSERT may stand directly between here and the join: leaving the test with this thread
    // joinable would end the program.
    std::thread asker([&] { seen = platform::kbhit(); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen, -1) << "kbhit answered while getch held the keyboard";
    // Two keys, one for each thread: getch takes a, and b is left for kbhit to find. With a alone
    // kbhit would answer 0.
    Type({kA, kB});
    EXPECT_EQ(pending.Byte(), 'a');
    asker.join();
    EXPECT_EQ(seen, 1); // b
    EXPECT_EQ(platform::getch(), 'b');
}

TEST(WithoutConsole, GetchGivesMinusOneAtOnceAndKbhitZero) {
    ASSERT_EQ(CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "this process has a console: run through tcom_launch detached";
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(platform::getch(), -1);
    EXPECT_EQ(platform::getch(), -1);
    EXPECT_EQ(platform::kbhit(), 0);
}

} // namespace
