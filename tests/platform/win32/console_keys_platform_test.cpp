// The Windows key reader (platform::kbhit, getch and kbclear) against a real
// console, typed at through support/console_win32.h.
//
// Run through tcom_launch: WithConsole in a console of its own, WithoutConsole
// in a process that has none.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/api.h"
#include "support/console_win32.h"

namespace {

using namespace std::chrono_literals;

using support::Eventually;
using support::Focus;
using support::kA;
using support::kAlt;
using support::kB;
using support::kCtrl;
using support::kCtrlC;
using support::Key;
using support::kF1;
using support::kShift;
using support::Mouse;
using support::Release;

// Gives the console tests their suite name. They queue input events with Type, read them through
// kbhit, getch and kbclear, and then look at what is left: Waiting counts the events still in the
// queue and Mode reads the console's input mode.
class WithConsole : public support::ConsoleTest {};

// The events put in the queue and the exact bytes getch must return for them. The name becomes
// part of the test's name, so it has to be unique and made of letters and digits.
struct KeyCase {
    const char *name;
    std::vector<INPUT_RECORD> typed;
    std::vector<int> bytes;
};

// GoogleTest calls this to describe the parameter; without it a failure would show the raw bytes
// of the structure.
void PrintTo(const KeyCase &c, std::ostream *out) { *out << c.name; }

class Keys : public WithConsole, public ::testing::WithParamInterface<KeyCase> {};

// A z typed after each case shows that the case owes no byte beyond its own.
TEST_P(Keys, GiveTheirBytesAndNothingElse) {
    const KeyCase &c = GetParam();
    std::vector<INPUT_RECORD> typed = c.typed;
    typed.push_back(Key('Z', 0x2c, 'z'));
    Type(typed);
    std::vector<int> got;
    // Reads one byte more than the case lists, to take in the z: F1 lists two bytes, so three
    // reads must give 0, 0x3b, z. A surplus byte would appear in place of the z.
    for (std::size_t i = 0; i <= c.bytes.size(); ++i)
        got.push_back(platform::getch());
    std::vector<int> expected = c.bytes;
    expected.push_back('z');
    EXPECT_EQ(got, expected);
    EXPECT_EQ(platform::kbhit(), 0);
}

// This flag is what tells keys with the same codes apart: Enter with scan code 0x1c gives 13
// without it and the pair 0, 0x1c with it.
const DWORD kEnhanced = ENHANCED_KEY;

// Key takes the virtual key, scan code, character, control state and repeat count. A key without a
// character gives 0 and then its scan code, and a repeat count repeats the whole pair: the left
// cursor key with count 2 gives 0, 0x4b, 0, 0x4b. A count of 0 still gives the key once.
INSTANTIATE_TEST_SUITE_P(
    Console, Keys,
    ::testing::Values(
        KeyCase{"Letter", {kA}, {'a'}}, KeyCase{"EnterOfTheMainBlock", {Key(VK_RETURN, 0x1c, '\r')}, {13}},
        KeyCase{"EnterOfTheKeypad", {Key(VK_RETURN, 0x1c, '\r', kEnhanced)}, {0, 0x1c}},
        KeyCase{"SlashOfTheKeypad", {Key(VK_DIVIDE, 0x35, '/', kEnhanced)}, {0, 0x35}}, KeyCase{"F1", {kF1}, {0, 0x3b}},
        KeyCase{"F11", {Key(VK_F11, 0x57, 0)}, {0, 0x57}}, KeyCase{"F12", {Key(VK_F12, 0x58, 0)}, {0, 0x58}},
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

// Of the six events typed, the first kbhit removes the four ahead of the press of a. A second
// kbhit changes nothing, and the one after getch clears away the release.
TEST_F(WithConsole, KbhitDropsEventsAheadOfAKeyPressAndKeepsIt) {
    Type({kShift, Release(kShift), Focus(), Mouse(), kA, Release(kA)});
    EXPECT_EQ(platform::kbhit(), 1);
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

// F1 is a single event that owes two bytes. The first getch takes the event and the reader holds
// the scan code, so the queue kbhit looks at is already empty.
TEST_F(WithConsole, HeldScanCodeComesAtOnceThoughKbhitDoesNotSeeIt) {
    Type({kF1});
    EXPECT_EQ(platform::kbhit(), 1);
    EXPECT_EQ(platform::getch(), 0);
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(platform::getch(), 0x3b);
}

// The three repeats are one event, gone from the queue after the first getch; the two still due
// are known only to the reader.
TEST_F(WithConsole, RepeatsStillDueAreNotCountedByKbhit) {
    Type({Key('R', 0x13, 'r', 0, 3)});
    EXPECT_EQ(platform::getch(), 'r');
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

// The reader can owe two things, the second half of a pair and the remaining repeats, and each is
// tried in turn. Were the repeats kept, the last getch would return x and not b.
TEST_F(WithConsole, KbclearDropsWaitingKeysAndTheBytesOwed) {
    Type({kF1, kA});
    EXPECT_EQ(platform::getch(), 0);
    platform::kbclear();
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(platform::kbhit(), 0);
    Type({Key('X', 0x2d, 'x', 0, 3)});
    EXPECT_EQ(platform::getch(), 'x');
    platform::kbclear();
    Type({kB});
    EXPECT_EQ(platform::getch(), 'b');
}

TEST_F(WithConsole, GetchWaitsForAKeyPressWithEveryInputModeFlagCleared) {
    const DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ASSERT_TRUE(SetConsoleMode(input_, cooked));
    PendingRead pending(*this, [] { return platform::getch(); });
    // A mode of 0 is the sign that getch has started to wait, so nothing is typed before then.
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; })) << "mode while waiting: " << Mode();
    Type({kShift, Release(kShift)});
    // Gives the reader time to return wrongly on the Shift events before it is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pending.Done()) << "getch returned on Shift alone";
    Type({kB});
    EXPECT_EQ(pending.Byte(), 'b');
    EXPECT_EQ(Mode(), cooked);
}

// The second getch answers from the held byte without needing an event, and this path too must
// leave the mode as it found it.
TEST_F(WithConsole, ModeIsPutBackAfterAHeldByteToo) {
    const DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT;
    ASSERT_TRUE(SetConsoleMode(input_, mode));
    Type({kF1});
    EXPECT_EQ(platform::getch(), 0);
    EXPECT_EQ(Mode(), mode);
    EXPECT_EQ(platform::getch(), 0x3b);
    EXPECT_EQ(Mode(), mode);
}

TEST_F(WithConsole, CtrlCTypedWhileGetchWaitsArrivesAsThreeNotAsASignal) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT));
    PendingRead pending(*this, [] { return platform::getch(); });
    // The order matters: Ctrl+C typed before getch has cleared processed input would be turned
    // into a signal and never arrive as a byte.
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; }));
    Type({kCtrl, kCtrlC, Release(kCtrl)});
    EXPECT_EQ(pending.Byte(), 3);
    EXPECT_EQ(platform::kbhit(), 0); // drops the release of Ctrl
    // The console delivers its signal on another thread, so a stray one is given time to show up
    // before the count is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(support::interrupts, 0);
}

// The fixture's own check, shown to bite: with processed input, as the mode
// is between reads, Ctrl+C is a signal and never reaches the queue.
TEST_F(WithConsole, CtrlCTypedWhileNoGetchWaitsIsASignal) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT));
    Type({kCtrlC});
    EXPECT_TRUE(Eventually([] { return support::interrupts == 1; }));
    EXPECT_EQ(platform::kbhit(), 0);
    // The interrupt expected here is taken off the count, which other checks want to find at 0.
    support::interrupts = 0;
}

TEST_F(WithConsole, KbhitOnAnotherThreadWaitsForTheWaitingGetch) {
    PendingRead pending(*this, [] { return platform::getch(); });
    ASSERT_TRUE(Eventually([&] { return Mode() == 0; }));
    // kbhit answers 0 or 1 here, so -1 means that it has not returned yet.
    std::atomic<int> seen{-1};
    std::thread asker([&] { seen = platform::kbhit(); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen, -1) << "kbhit answered while getch held the keyboard";
    // Two keys are needed: a ends the waiting getch, and b is left for kbhit to find once the
    // keyboard is free.
    Type({kA, kB});
    EXPECT_EQ(pending.Byte(), 'a');
    asker.join();
    EXPECT_EQ(seen, 1); // b
    EXPECT_EQ(platform::getch(), 'b');
}

TEST(WithoutConsole, GetchGivesMinusOneAtOnceAndKbhitZero) {
    // Opening the console input must fail, which proves that there is no console. With one
    // attached, getch below would wait for a key and the test would hang, so this check stops the
    // test at once.
    ASSERT_EQ(CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "this process has a console: run through tcom_launch detached";
    EXPECT_EQ(platform::kbhit(), 0);
    EXPECT_EQ(platform::getch(), -1);
    EXPECT_EQ(platform::getch(), -1);
    EXPECT_EQ(platform::kbhit(), 0);
}

} // namespace
