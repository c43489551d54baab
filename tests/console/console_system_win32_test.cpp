// TStdio on Windows. Keys: typed at the program's own console (run through
// tcom_launch console; WithoutConsole through tcom_launch detached). Output:
// this same program, started again as a probe with its standard output on a
// pipe the test reads (StdioOutput), or on the test's own console, whose
// screen the test reads (StdioScreen, through tcom_launch console), runs the
// port operations named on its command line.
//
//   b<text> BufferBytes   1<c> BufferByte   n BufferByte of a line feed
//   l<text> BufferBytes, each | as a line feed
//   B<n>    BufferBytes of n letters        s<text> SendBytes   S<c> SendByte
//   a       SendBytes of every byte value   u / U UnbufferBytes of this port /
//   x       ClearOutbound                         of a second TStdio
//   p<text> the program's own output: fputs to stdout, no flush
//   T       two threads, each buffering kRuns runs of kRun bytes of its letter
//   w       reports on standard error and waits for the test's go-ahead
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_output_cases.h"
#include "support/child.h"
#include "support/console_win32.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using support::kA;
using support::kB;
using support::kCtrl;
using support::kCtrlC;
using support::Key;
using support::kF1;
using support::kShift;
using support::Release;
using Bytes = std::vector<unsigned char>;

// ---- The probe ---------------------------------------------------------------------

unsigned char *Text(const char *text) { return reinterpret_cast<unsigned char *>(const_cast<char *>(text)); }

unsigned short Length(const char *text) { return static_cast<unsigned short>(std::strlen(text)); }

void AwaitGoAhead() {
    DWORD moved = 0;
    char mark = 'w';
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), &mark, 1, &moved, nullptr);
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &mark, 1, &moved, nullptr);
}

constexpr int kRuns = 30;
constexpr unsigned short kRun = 100;

void BufferRunsFromTwoThreads() {
    auto runs = [](unsigned char letter) {
        TStdio port;
        unsigned char run[kRun];
        std::memset(run, letter, sizeof run);
        for (int i = 0; i < kRuns; ++i)
            port.BufferBytes(run, kRun);
    };
    std::thread p(runs, 'p'), q(runs, 'q');
    p.join();
    q.join();
}

void RunProbe(int count, char **commands) {
    TStdio port, other;
    for (int i = 0; i < count; ++i) {
        const char *command = commands[i];
        const char *arg = command + 1;
        switch (command[0]) {
        case 'b': port.BufferBytes(Text(arg), Length(arg)); break;
        case '1': port.BufferByte(static_cast<unsigned char>(arg[0])); break;
        case 'n': port.BufferByte('\n'); break;
        case 'l': {
            std::string text = arg;
            std::replace(text.begin(), text.end(), '|', '\n');
            port.BufferBytes(Text(text.c_str()), Length(text.c_str()));
            break;
        }
        case 'T': BufferRunsFromTwoThreads(); break;
        case 'B': {
            std::vector<unsigned char> letters(static_cast<std::size_t>(std::atoi(arg)), 'a');
            port.BufferBytes(letters.data(), static_cast<unsigned short>(letters.size()));
            break;
        }
        case 's': port.SendBytes(Text(arg), Length(arg)); break;
        case 'S': port.SendByte(static_cast<unsigned char>(arg[0])); break;
        case 'a': {
            unsigned char all[256];
            for (int b = 0; b < 256; ++b)
                all[b] = static_cast<unsigned char>(b);
            port.SendBytes(all, 256);
            break;
        }
        case 'u': port.UnbufferBytes(); break;
        case 'U': other.UnbufferBytes(); break;
        case 'x': port.ClearOutbound(); break;
        case 'p': std::fputs(arg, stdout); break;
        case 'w': AwaitGoAhead(); break;
        default: std::exit(3);
        }
    }
}

// The probe as a child: its standard error and input are pipes the test holds
// the other ends of; its standard output another pipe, or the test's console
// screen, which the probe then shares.
class Probe {
public:
    explicit Probe(const std::vector<std::string> &commands, HANDLE screen = nullptr) : screen_(screen) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childOut, childErr, childIn;
        if (screen_ == nullptr)
            EXPECT_TRUE(CreatePipe(&out_, &childOut, &inherit, 0));
        else
            EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), screen_, GetCurrentProcess(), &childOut, 0, TRUE,
                                        DUPLICATE_SAME_ACCESS));
        EXPECT_TRUE(CreatePipe(&marks_, &childErr, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&childIn, &go_, &inherit, 0));
        for (HANDLE mine : {out_, marks_, go_})
            SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);

        std::vector<std::string> arguments{"--probe"};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        child_ = support::Start(support::Self(), arguments, {childIn, childOut, childErr, screen_ == nullptr});
        EXPECT_GE(child_.id, 0) << GetLastError();
        for (HANDLE theirs : {childOut, childErr, childIn})
            CloseHandle(theirs);
    }

    ~Probe() {
        CloseHandle(go_);
        int code;
        if (!support::WaitExit(child_, 10, &code))
            support::Kill(child_);
        if (out_ != nullptr)
            CloseHandle(out_);
        CloseHandle(marks_);
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // Waits for the probe to reach its next `w`.
    bool AtMark() {
        char mark = 0;
        DWORD got = 0;
        return ReadFile(marks_, &mark, 1, &got, nullptr) && got == 1 && mark == 'w';
    }

    void GoOn() {
        DWORD put = 0;
        WriteFile(go_, "g", 1, &put, nullptr);
    }

    // What has reached the pipe or the screen since the last look, without
    // waiting for more.
    Bytes Written() {
        if (screen_ != nullptr)
            return Shown();
        Bytes got;
        DWORD waiting = 0;
        while (PeekNamedPipe(out_, nullptr, 0, nullptr, &waiting, nullptr) && waiting != 0) {
            std::size_t at = got.size();
            got.resize(at + waiting);
            DWORD read = 0;
            ReadFile(out_, got.data() + at, waiting, &read, nullptr);
            got.resize(at + read);
        }
        return got;
    }

    // Everything written until the probe ends, which it must with code 0.
    Bytes WrittenToTheEnd() {
        CloseHandle(go_);
        go_ = nullptr;
        Bytes got;
        char buffer[4096];
        DWORD read = 0;
        while (screen_ == nullptr && ReadFile(out_, buffer, sizeof buffer, &read, nullptr) && read != 0)
            got.insert(got.end(), buffer, buffer + read);
        EXPECT_EQ(ExitCode(), 0u) << "the probe's exit code";
        // The screen has it all once the probe has ended.
        return screen_ == nullptr ? got : Shown();
    }

private:
    // The probe's exit code once it has ended (within 10 s); STILL_ACTIVE, as
    // GetExitCodeProcess gives it, while it runs.
    DWORD ExitCode() {
        int code = STILL_ACTIVE;
        support::WaitExit(child_, 10, &code);
        return static_cast<DWORD>(code);
    }

    // The cells from the last look to the cursor: with the output mode that
    // StdioScreen sets, every byte written takes one cell, CR and LF too.
    Bytes Shown() {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_, &info);
        DWORD cursor = static_cast<DWORD>(info.dwCursorPosition.Y * info.dwSize.X + info.dwCursorPosition.X);
        Bytes got(cursor > shown_ ? cursor - shown_ : 0);
        COORD from{static_cast<SHORT>(shown_ % info.dwSize.X), static_cast<SHORT>(shown_ / info.dwSize.X)};
        DWORD read = 0;
        ReadConsoleOutputCharacterA(screen_, reinterpret_cast<char *>(got.data()), static_cast<DWORD>(got.size()), from,
                                    &read);
        got.resize(read);
        shown_ += read;
        return got;
    }

    support::Child child_;
    HANDLE out_ = nullptr, marks_ = nullptr, go_ = nullptr;
    HANDLE screen_ = nullptr;
    DWORD shown_ = 0;
};

Bytes AsBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes Letters(std::size_t n, unsigned char letter = 'a') { return Bytes(n, letter); }

// Runs the probe's commands, its output on a pipe or on `screen`; at each of
// its marks checks what has appeared since the one before, and once it has
// ended, since the last.
void ExpectOutput(const std::vector<std::string> &commands, const std::vector<Bytes> &atMarks, const Bytes &atExit = {},
                  HANDLE screen = nullptr) {
    Probe probe(commands, screen);
    for (const Bytes &expected : atMarks) {
        ASSERT_TRUE(probe.AtMark());
        EXPECT_EQ(probe.Written(), expected);
        probe.GoOn();
    }
    EXPECT_EQ(probe.WrittenToTheEnd(), atExit);
}

// ---- Output ------------------------------------------------------------------------

TEST(StdioOutput, ALineFeedIsWrittenAsCrLfAndReachesAPipeOnlyAtAFlush) {
    ExpectOutput({"n", "btext", "w", "u", "w"}, {{}, AsBytes("\r\ntext")});
}

TEST(StdioOutput, APipeGetsTheBytesOnceTheir4096ByteBufferIsFull) {
    ExpectOutput({"B4095", "w", "B2", "w"}, {{}, Letters(4096)}, Letters(1));
}

TEST(StdioOutput, SendsWriteOutWhatWasBufferedFirstAndInOrder) {
    ExpectOutput({"1A", "SB", "w", "bcd", "sef", "w"}, {AsBytes("AB"), AsBytes("cdef")});
}

TEST(StdioOutput, EmptyWritesAddNothingButAnEmptySendStillFlushes) {
    ExpectOutput({"b", "u", "w", "bheld", "s", "w"}, {{}, AsBytes("held")});
}

TEST(StdioOutput, ClearOutboundDropsWhatThePortHolds) { ExpectOutput({"bgone", "x", "skept", "w"}, {AsBytes("kept")}); }

TEST(StdioOutput, TheProgramsOwnOutputKeepsItsPlaceAndSurvivesClearOutbound) {
    for (const console_test::ProgramOutputCase &c : console_test::ProgramOutputCases()) {
        SCOPED_TRACE(c.what);
        ExpectOutput(c.commands, {}, AsBytes(c.written));
    }
}

TEST(StdioOutput, AnotherPortFlushesTheSharedStream) { ExpectOutput({"bshared", "U", "w"}, {AsBytes("shared")}); }

TEST(StdioOutput, EveryByteValuePassesUnchangedButTheLineFeed) {
    Bytes expected;
    for (int b = 0; b < 256; ++b) {
        if (b == '\n')
            expected.push_back('\r');
        expected.push_back(static_cast<unsigned char>(b));
    }
    ExpectOutput({"a"}, {}, expected);
}

TEST(StdioOutput, BytesNeverFlushedAreWrittenAtExit) { ExpectOutput({"bbye", "n"}, {}, AsBytes("bye\r\n")); }

// One call's bytes stay together, whoever else writes at the same time: the
// output is whole runs of one letter.
void ExpectWholeRuns(const Bytes &written) {
    ASSERT_EQ(written.size(), 2u * kRuns * kRun);
    for (std::size_t at = 0; at < written.size(); at += kRun)
        EXPECT_EQ(std::count(written.begin() + at, written.begin() + at + kRun, written[at]), kRun)
            << "the run at " << at << " is mixed";
}

TEST(StdioOutput, TwoThreadsWritesAreNeverInterleaved) { ExpectWholeRuns(Probe({"T", "u"}).WrittenToTheEnd()); }

// The probe writes to this program's own console. Its screen is cleared for
// each test and takes every byte as a character of its own (no output
// processing), so the cells up to the cursor are exactly the bytes written.
class StdioScreen : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = support::OpenConsole("CONOUT$");
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << "no console: run through tcom_launch console";
        ASSERT_EQ(GetFileType(screen_), static_cast<DWORD>(FILE_TYPE_CHAR));
        ASSERT_TRUE(GetConsoleMode(screen_, &savedMode_));
        ASSERT_TRUE(SetConsoleMode(screen_, ENABLE_WRAP_AT_EOL_OUTPUT));
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
        DWORD filled = 0;
        ASSERT_TRUE(FillConsoleOutputCharacterA(screen_, ' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y),
                                                COORD{0, 0}, &filled));
        ASSERT_TRUE(SetConsoleCursorPosition(screen_, COORD{0, 0}));
    }

    void TearDown() override {
        if (screen_ == INVALID_HANDLE_VALUE)
            return;
        SetConsoleMode(screen_, savedMode_);
        CloseHandle(screen_);
    }

    void Expect(const std::vector<std::string> &commands, const std::vector<Bytes> &atMarks, const Bytes &atExit = {}) {
        ExpectOutput(commands, atMarks, atExit, screen_);
    }

    HANDLE screen_ = INVALID_HANDLE_VALUE;
    DWORD savedMode_ = 0;
};

TEST_F(StdioScreen, APromptWithoutALineEndStaysUnseenUntilUnbufferBytes) {
    Expect({"bname? ", "w", "u", "w"}, {{}, AsBytes("name? ")});
}

TEST_F(StdioScreen, ALineFeedShowsItsLineAtOnceAsCrLf) {
    Expect({"bab", "n", "w", "bcd", "w", "u", "w"}, {AsBytes("ab\r\n"), {}, AsBytes("cd")});
}

TEST_F(StdioScreen, ALineFeedWithinOneWriteShowsUpToItAndHoldsTheRest) {
    Expect({"lone|two|three", "w", "u", "w"}, {AsBytes("one\r\ntwo\r\n"), AsBytes("three")});
}

TEST_F(StdioScreen, A134ByteLineShowsOnceFullWithoutAFlush) {
    Bytes full = Letters(133);
    full.push_back('z');
    Expect({"B133", "w", "1z", "w", "B10", "w", "u", "w"}, {{}, full, {}, Letters(10)});
}

TEST_F(StdioScreen, OneLongWriteShowsItsFullLinesAndHoldsTheRest) {
    Expect({"B300", "w", "u", "w"}, {Letters(268), Letters(32)});
}

TEST_F(StdioScreen, SendsLeaveNothingHeld) {
    Expect({"1A", "SB", "w", "bcd", "sef", "w", "bg", "s", "w"}, {AsBytes("AB"), AsBytes("cdef"), AsBytes("g")});
}

TEST_F(StdioScreen, ClearOutboundDropsTheHeldLine) { Expect({"bgone", "x", "skept", "w"}, {AsBytes("kept")}); }

TEST_F(StdioScreen, AnotherPortFlushesTheSharedLine) { Expect({"bshared", "U", "w"}, {AsBytes("shared")}); }

TEST_F(StdioScreen, ALineHeldAtExitIsWrittenThen) { Expect({"bbye", "w"}, {{}}, AsBytes("bye")); }

TEST_F(StdioScreen, TwoThreadsWritesAreNeverInterleaved) {
    ExpectWholeRuns(Probe({"T", "u"}, screen_).WrittenToTheEnd());
}

// ---- Keys --------------------------------------------------------------------------

class StdioKeys : public support::ConsoleTest {
protected:
    Bytes ReadBytes(unsigned short max) {
        unsigned char got[64] = {};
        unsigned short n = port.ReadBytes(got, max);
        return Bytes(got, got + n);
    }

    TStdio port;
};

TEST_F(StdioKeys, ReadBytesWithMaxZeroLooksAtNothing) {
    Type({kShift, Release(kShift), kA});
    EXPECT_EQ(ReadBytes(0), Bytes{});
    EXPECT_EQ(Waiting(), 3u); // not even the events kbhit would have dropped
    EXPECT_EQ(port.ReadByte(), 'a');
}

TEST_F(StdioKeys, ReadBytesTakesOnlyKeysAlreadyWaiting) {
    EXPECT_EQ(ReadBytes(10), Bytes{});
    Type({kA, kB});
    EXPECT_EQ(ReadBytes(1), Bytes{'a'});
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(ReadBytes(10), Bytes{'b'});
}

TEST_F(StdioKeys, ShiftPressedAndReleasedAloneIsNoKey) {
    Type({kShift, Release(kShift)});
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(StdioKeys, TheKeypadEnterIsZeroAndItsScanCode) {
    Type({Key(VK_RETURN, 0x1c, '\r'), Key(VK_RETURN, 0x1c, '\r', ENHANCED_KEY)});
    EXPECT_EQ(ReadBytes(10), (Bytes{13, 0}));
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0x1c);
}

TEST_F(StdioKeys, AHeldScanCodeComesWithTheNextKeyAheadOfItsBytes) {
    Type({kF1});
    EXPECT_EQ(ReadBytes(10), Bytes{0});
    EXPECT_EQ(port.BytesReady(), 0);
    Type({Key('K', 0x25, 'k')});
    EXPECT_EQ(ReadBytes(10), (Bytes{0x3b, 'k'}));
}

TEST_F(StdioKeys, AHeldScanCodeComesAtOnceFromReadByte) {
    Type({Key(VK_F12, 0x58, 0)});
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadByte(), 0x58);
}

TEST_F(StdioKeys, RepeatsStillDueAreNotCountedAsWaiting) {
    Type({Key('X', 0x2d, 'x', 0, 3)});
    EXPECT_EQ(ReadBytes(10), Bytes{'x'});
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 'x');
    EXPECT_EQ(port.ReadByte(), 'x');
}

TEST_F(StdioKeys, ClearInboundDropsTypedAheadKeysAndTheHeldScanCode) {
    Type({kF1, kA});
    EXPECT_EQ(port.ReadByte(), 0);
    port.ClearInbound();
    EXPECT_EQ(port.BytesReady(), 0);
    Type({kB});
    EXPECT_EQ(port.ReadByte(), 'b');
}

TEST_F(StdioKeys, CtrlCTypedWhileReadByteWaitsIsTheByte3) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    PendingRead pending(*this, [this] { return port.ReadByte(); });
    ASSERT_TRUE(support::Eventually([this] { return Mode() == 0; }, std::chrono::seconds(10)));
    Type({kCtrl, kCtrlC, Release(kCtrl)});
    EXPECT_EQ(pending.Byte(), 3);
    EXPECT_EQ(port.BytesReady(), 0);
}

TEST_F(StdioKeys, AbortChangesNothing) {
    port.Abort = 1;
    Type({kA});
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(port.ReadByte(), 'a');
    EXPECT_EQ(port.Carrier(), 1);
}

TEST_F(StdioKeys, TwoPortsShareTheKeyboard) {
    TStdio other;
    Type({kF1});
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(other.ReadByte(), 0x3b);
}

TEST(WithoutConsole, ReadByteIs255AtOnceAndNothingIsReady) {
    ASSERT_EQ(CreateFileA("CONIN$", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "this process has a console: run through tcom_launch detached";
    TStdio port;
    EXPECT_EQ(port.Initialize(), 1);
    EXPECT_EQ(port.Carrier(), 1);
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 255);
    unsigned char got[4];
    EXPECT_EQ(port.ReadBytes(got, sizeof got), 0);
    port.ClearInbound();
    EXPECT_EQ(port.ReadByte(), 255);
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0) {
        RunProbe(argc - 2, argv + 2);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
