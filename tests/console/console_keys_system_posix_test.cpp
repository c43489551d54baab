// TStdio's keyboard on a real pseudo-terminal, as a person at it would type.
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "probe_child.h"

namespace {

using console_test::ProbeChild;
using console_test::SameSettings;

// The copies go after `before`: Repeat("r", 7, {"k"}) is one k followed by seven r.
std::vector<std::string> Repeat(const std::string &command, std::size_t times, std::vector<std::string> before = {}) {
    before.insert(before.end(), times, command);
    return before;
}

// Types `keys` while the probe is held at a `w`, then lets it on to the `K`
// that waits for them to arrive.
void TypeWhileHeld(ProbeChild &probe, const std::string &keys) {
    SCOPED_TRACE("keys typed: " + keys);
    probe.Type(keys);
    probe.Go();
    EXPECT_EQ(probe.Next(), "w");
    EXPECT_EQ(probe.Next(), "K 1");
}

// Ends the probe and checks the terminal got the user's settings back.
void ExpectEndedCleanly(ProbeChild &probe) {
    // The settings can be compared only after the program has ended, since until then the terminal
    // may still be set up for the port.
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(SameSettings(probe.Settings(), probe.Before()));
}

TEST(ConsoleKeys, TypedTextArrivesAsTypedWithoutEchoEvenBetweenReads) {
    // R64 has room for far more than is typed, so the 14 bytes reported are everything that
    // arrived.
    ProbeChild probe({"k", "w", "K", "R64"});
    ASSERT_EQ(probe.Next(), "k 0");
    ASSERT_TRUE(probe.WaitUntilAttached());
    // Typed while the program is not reading: no line editing, no echo.
    probe.Type("hi there\r\x7f\xc3\xa9\x13\x16");
    // Checked before Go, while the program is still held, so an echo made by the terminal between
    // reads would show here.
    EXPECT_EQ(probe.Screen(), "");
    probe.Go();
    EXPECT_EQ(probe.Next(), "w");
    EXPECT_EQ(probe.Next(), "K 1");
    // Enter is 13, Backspace what the terminal sends, the bytes of é as they
    // come, Ctrl+S and Ctrl+V keys like any other.
    EXPECT_EQ(probe.Next(), "R 14 104 105 32 116 104 101 114 101 13 127 195 169 19 22");
    EXPECT_EQ(probe.Screen(), "");
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, CtrlKeysDuringReadByteArriveAsBytes) {
    ProbeChild probe({"r", "r", "r"});
    const std::pair<const char *, const char *> keys[] = {{"\x03", "r 3"}, {"\x1c", "r 28"}, {"\x1a", "r 26"}};
    for (const auto &[key, report] : keys) {
        ASSERT_TRUE(probe.WaitUntilReading());
        probe.Type(key);
        EXPECT_EQ(probe.Next(), report);
    }
    EXPECT_EQ(probe.Screen(), "");
    ExpectEndedCleanly(probe);
}

struct Encoding {
    const char *what;
    std::string bytes;
    // One entry per ReadByte: a key gives two, 0 and then its scan code.
    std::vector<int> delivered;
};

TEST(ConsoleKeys, CursorAndFunctionKeysGiveZeroAndTheScanCodeInEveryEncoding) {
    // The last row expects modifiers to be dropped: Ctrl+Up gives the 72 of plain Up, and Shift+F3
    // gives 61, the code after F2's 60.
    const Encoding encodings[] = {
        {"Up Down Right Left, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"Up Down Right Left, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"Home End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
        {"Home End, tmux and the Linux console", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
        {"Insert Delete PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
        {"F1..F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        {"F1 F5, Linux console", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        {"F1 F5 F10 F11 F12, ~", "\x1b[11~\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {0, 59, 0, 63, 0, 68, 0, 87, 0, 88}},
        {"Ctrl+Up Shift+F3, xterm modifiers", "\x1b[1;5A\x1b[1;2R", {0, 72, 0, 61}},
    };
    // All rows are typed as one burst, so the port must also find where each sequence ends and the
    // next begins. The probe gets one r per expected byte, 62 for these 31 keys.
    std::string typed;
    std::vector<int> expected;
    for (const Encoding &e : encodings) {
        typed += e.bytes;
        expected.insert(expected.end(), e.delivered.begin(), e.delivered.end());
    }
    ProbeChild probe(Repeat("r", expected.size(), {"k"}));
    ASSERT_EQ(probe.Next(), "k 0");
    probe.Type(typed);
    for (int byte : expected)
        EXPECT_EQ(probe.Next(), "r " + std::to_string(byte));
    EXPECT_EQ(probe.Screen(), "");
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, EscapeAloneIsDeliveredAfterAShortWait) {
    ProbeChild probe({"k", "r", "r", "r", "r"});
    ASSERT_EQ(probe.Next(), "k 0");
    // The 27 is read back before anything more is typed, which proves that the wait ran out. The
    // "[A" that follows then arrives as 91 and 65, not as Up.
    probe.Type("\x1b");
    EXPECT_EQ(probe.Next(), "r 27");
    // What comes after the wait is not taken for the rest of a sequence.
    probe.Type("[A");
    EXPECT_EQ(probe.Next(), "r 91");
    EXPECT_EQ(probe.Next(), "r 65");
    // A second Escape does not continue the first, so the first is delivered alone as 27. That
    // uses up the last r, and the Down sequence stays unread.
    probe.Type("\x1b\x1b[B");
    EXPECT_EQ(probe.Next(), "r 27");
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, AnUnknownSequenceIsDeliveredByteForByte) {
    ProbeChild probe(Repeat("r", 7, {"k"}));
    ASSERT_EQ(probe.Next(), "k 0");
    // Seven reads cover the five bytes of the unknown sequence, the q after it and the 27 of the
    // second one; the final x is left unread.
    probe.Type("\x1b[99zq\x1bx");
    for (int byte : {27, 91, 57, 57, 122, 113, 27})
        EXPECT_EQ(probe.Next(), "r " + std::to_string(byte));
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, ReadBytesTakesOnlyWhatWaitsAndHoldsTheScanCodeBack) {
    // Each w and K pair serves one TypeWhileHeld call below, so a command added here needs its
    // matching Next in the same place.
    ProbeChild probe(
        {"R0", "R10", "w", "K", "R10", "k", "r", "w", "K", "R10", "w", "K", "R10", "w", "K", "R1", "k", "R10"});
    EXPECT_EQ(probe.Next(), "R 0");
    EXPECT_EQ(probe.Next(), "R 0"); // nothing waits: at once, nothing stored
    TypeWhileHeld(probe, "\x1bOP"); // F1 while nothing else waits
    EXPECT_EQ(probe.Next(), "R 1 0");
    EXPECT_EQ(probe.Next(), "k 0");  // the held scan code is not counted...
    EXPECT_EQ(probe.Next(), "r 59"); // ...but ReadByte has it at once

    TypeWhileHeld(probe, "\x1b[24~"); // F12: its scan code comes only with the next key
    EXPECT_EQ(probe.Next(), "R 1 0");
    TypeWhileHeld(probe, "a");
    EXPECT_EQ(probe.Next(), "R 2 88 97");

    // R1 stops at its max with b still waiting, which k then counts; the following R10 returns
    // that one byte without waiting for more.
    TypeWhileHeld(probe, "ab");
    EXPECT_EQ(probe.Next(), "R 1 97");
    EXPECT_EQ(probe.Next(), "k 1");
    EXPECT_EQ(probe.Next(), "R 1 98");
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, ClearInboundDiscardsTypedAheadKeysAndTheHeldScanCode) {
    ProbeChild probe({"k", "w", "K", "r", "c", "k", "R10", "w", "K", "r"});
    ASSERT_EQ(probe.Next(), "k 0");
    // The r takes the 0 of Down, leaving its scan code 80 held and xyz typed ahead when c runs.
    TypeWhileHeld(probe, "\x1b[Bxyz");
    EXPECT_EQ(probe.Next(), "r 0");
    EXPECT_EQ(probe.Next(), "c");
    EXPECT_EQ(probe.Next(), "k 0");
    EXPECT_EQ(probe.Next(), "R 0");
    TypeWhileHeld(probe, "q");
    // This read is what proves the held code gone: k does not count a held scan code, but ReadByte
    // would have returned 80 here ahead of the q.
    EXPECT_EQ(probe.Next(), "r 113");
    ExpectEndedCleanly(probe);
}

TEST(ConsoleKeys, WithoutATerminalReadsGiveUpAtOnce) {
    // With no terminal, r must report 255 instead of waiting for a key that cannot come, both
    // before and after the clear.
    ProbeChild probe({"r", "k", "R10", "c", "r"}, console_test::Output::Pipe, false);
    EXPECT_EQ(probe.Next(), "r 255");
    EXPECT_EQ(probe.Next(), "k 0");
    EXPECT_EQ(probe.Next(), "R 0");
    EXPECT_EQ(probe.Next(), "c");
    EXPECT_EQ(probe.Next(), "r 255");
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The user's settings come back however the program ends, short of SIGKILL:
// any signal whose default action ends it.
TEST(ConsoleKeys, SettingsComeBackWhenASignalEndsTheProgram) {
    enum How { TypedBetweenReads, SentWhileReading, SentBetweenReads, ByItself, IntoAClosedPipe };
    struct Ending {
        const char *what;
        std::vector<std::string> commands;
        // The test sends this signal itself only in the two Sent cases; in every case it is the
        // one that must be seen to end the program.
        int signal;
        How how;
    };
    const Ending endings[] = {
        {"Ctrl+C between reads", {"k", "w"}, SIGINT, TypedBetweenReads},
        {"SIGTERM while ReadByte waits", {"r"}, SIGTERM, SentWhileReading},
        {"SIGHUP while ReadByte waits", {"r"}, SIGHUP, SentWhileReading},
        {"SIGUSR1 while ReadByte waits", {"r"}, SIGUSR1, SentWhileReading},
        {"SIGALRM between reads", {"k", "w"}, SIGALRM, SentBetweenReads},
        {"SIGXCPU between reads", {"k", "w"}, SIGXCPU, SentBetweenReads},
        {"a real-time signal between reads", {"k", "w"}, SIGRTMIN + 1, SentBetweenReads},
        {"abort() after a read", {"k", "A"}, SIGABRT, ByItself},
        {"output into | head that has gone", {"k", "w", "sbye"}, SIGPIPE, IntoAClosedPipe},
    };
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.what);
        ProbeChild probe(ending.commands,
                         ending.how == IntoAClosedPipe ? console_test::Output::Pipe : console_test::Output::Terminal);
        // The port must have taken over the terminal before the signal comes, or unchanged
        // settings would prove nothing. An r reports nothing until a key arrives, so there the
        // test waits for the read itself; elsewhere the report of k shows that the port has been
        // used.
        if (ending.how == SentWhileReading)
            ASSERT_TRUE(probe.WaitUntilReading());
        else
            ASSERT_EQ(probe.Next(), "k 0");
        switch (ending.how) {
        case TypedBetweenReads: probe.Type("\x03"); break;
        case SentWhileReading:
        case SentBetweenReads: kill(probe.Pid(), ending.signal); break;
        case ByItself: break;
        case IntoAClosedPipe:
            // The reading end has to be gone before Go releases the probe to write, otherwise the
            // write would succeed and no SIGPIPE would follow.
            probe.StopReading();
            probe.Go();
            break;
        }
        int status = probe.Wait();
        // The program must die of the signal itself; restoring the settings and then exiting with
        // a code would fail here, since a parent would no longer see what ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << "status " << status;
        EXPECT_TRUE(SameSettings(probe.Settings(), probe.Before()));
    }
}

// Only what the port needs changed is the port's to change and put back.
TEST(ConsoleKeys, SettingsTheProgramChangesBetweenPortCallsStayChanged) {
    ProbeChild probe({"k", "E", "r", "w"});
    ASSERT_EQ(probe.Next(), "k 0");
    ASSERT_EQ(probe.Next(), "E");
    ASSERT_TRUE(probe.WaitUntilReading());
    // Looked at while ReadByte waits, and again after it returns, so neither the port's taking of
    // the terminal nor its read may undo the change to VERASE.
    EXPECT_EQ(probe.Settings().c_cc[VERASE], 8);
    probe.Type("z");
    EXPECT_EQ(probe.Next(), "r 122");
    EXPECT_EQ(probe.Settings().c_cc[VERASE], 8);
    probe.Go();
    // The expected end state is the user's settings with VERASE alone changed, so everything the
    // port altered must be back while the program's own change survives.
    termios expected = probe.Before();
    expected.c_cc[VERASE] = 8;
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(SameSettings(probe.Settings(), expected));
}

TEST(ConsoleKeys, AStoppedProgramTakesTheTerminalBackWhenContinued) {
    ProbeChild probe({"k", "w", "r"});
    ASSERT_EQ(probe.Next(), "k 0");
    // SIGSTOP cannot be caught, so the program gets no chance to put the settings back before it
    // stops.
    kill(probe.Pid(), SIGSTOP);
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child too. The child is not reaped by this, so
    // the wait at the end of the test still gets its exit status.
    ASSERT_EQ(waitpid(probe.Pid(), &status, WUNTRACED), probe.Pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    probe.SetSettings(probe.Before()); // the shell's, while the program is stopped
    kill(probe.Pid(), SIGCONT);
    // Typing z any earlier could meet the shell's settings, under which it might be echoed and
    // held back until Enter.
    ASSERT_TRUE(probe.WaitUntilAttached());
    probe.Type("z");
    probe.Go();
    EXPECT_EQ(probe.Next(), "w");
    EXPECT_EQ(probe.Next(), "r 122");
    EXPECT_EQ(probe.Screen(), "");
    ExpectEndedCleanly(probe);
}

} // namespace
