// TStdio on Windows. Keys: typed at the program's own console (run through
// tcom_launch console; WithoutConsole through tcom_launch detached). Output:
// this same program, started again as a probe with its standard output on a
// pipe the test reads, runs the port operations named on its command line.
//
//   b<text> BufferBytes   1<c> BufferByte   n BufferByte of a line feed
//   B<n>    BufferBytes of n letters        s<text> SendBytes   S<c> SendByte
//   a       SendBytes of every byte value   u / U UnbufferBytes of this port /
//   x       ClearOutbound                         of a second TStdio
//   w       reports on standard error and waits for the test's go-ahead
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_win32.h"
#include "tcom.h"

namespace {

using namespace std::chrono_literals;
using support::kA;
using support::kB;
using support::kCtrl;
using support::kCtrlC;
using support::kF1;
using support::kShift;
using support::Key;
using support::Release;
using Bytes = std::vector<unsigned char>;

// ---- The probe ---------------------------------------------------------------------

unsigned char *Text(const char *text) { return reinterpret_cast<unsigned char *>(const_cast<char *>(text)); }

unsigned short Length(const char *text) { return static_cast<unsigned short>(std::strlen(text)); }

// Goes straight to the handles, past the C streams, so reaching a mark flushes none of the output
// under test. The read also returns when the test closes its end, which lets the probe run on.
void AwaitGoAhead() {
    DWORD moved = 0;
    char mark = 'w';
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), &mark, 1, &moved, nullptr);
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &mark, 1, &moved, nullptr);
}

// The first letter picks the operation and the rest is its argument: "bport" calls BufferBytes
// with "port" and length 4. Both ports live for the whole run, so U can flush what the first one
// buffered.
void RunProbe(int count, char **commands) {
    TStdio port, other;
    for (int i = 0; i < count; ++i) {
        const char *command = commands[i];
        const char *arg = command + 1;
        switch (command[0]) {
        case 'b': port.BufferBytes(Text(arg), Length(arg)); break;
        case '1': port.BufferByte(static_cast<unsigned char>(arg[0])); break;
        case 'n': port.BufferByte('\n'); break;
        case 'B': {
            std::vector<unsigned char> letters(static_cast<std::size_t>(std::atoi(arg)), 'a');
            port.BufferBytes(letters.data(), static_cast<unsigned short>(letters.size()));
            break;
        }
        case 's': port.SendBytes(Text(arg), Length(arg)); break;
        case 'S': port.SendByte(static_cast<unsigned char>(arg[0])); break;
        case 'a': {
            unsigned char all[256];
            // An int counter, since an unsigned char would wrap from 255 to 0 and never end the
            // loop.
            for (int b = 0; b < 256; ++b)
                all[b] = static_cast<unsigned char>(b);
            port.SendBytes(all, 256);
            break;
        }
        case 'u': port.UnbufferBytes(); break;
        case 'U': other.UnbufferBytes(); break;
        case 'x': port.ClearOutbound(); break;
        case 'w': AwaitGoAhead(); break;
        // An unknown command ends the probe with 3, so a test that checks the exit code sees the
        // slip.
        default: std::exit(3);
        }
    }
}

// The probe as a child: its standard output, error and input are pipes the
// test holds the other ends of.
class Probe {
public:
    explicit Probe(const std::vector<std::string> &commands) {
        // Makes both ends of every pipe inheritable; the test's own ends are taken out again
        // below.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childOut, childErr, childIn;
        EXPECT_TRUE(CreatePipe(&out_, &childOut, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&marks_, &childErr, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&childIn, &go_, &inherit, 0));
        // If the probe inherited the writing end of its own input, closing go_ here would not end
        // its wait for the go-ahead.
        for (HANDLE mine : {out_, marks_, go_})
            SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);

        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string line = "\"";
        line += self;
        line += "\" --probe";
        for (const std::string &command : commands) {
            // The quotes keep "bcd ef" one argument. Nothing is escaped, so a command must not
            // contain a quote or end in a backslash.
            line += " \"";
            line += command;
            line += '"';
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = childOut;
        startup.hStdError = childErr;
        startup.hStdInput = childIn;
        PROCESS_INFORMATION process{};
        // Inheriting handles must be on for the three pipe ends to reach the probe.
        // DETACHED_PROCESS starts it without a console.
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                   nullptr, &startup, &process))
            << GetLastError();
        process_ = process.hProcess;
        CloseHandle(process.hThread);
        // With these copies open, reading out_ or marks_ would never come to an end after the
        // probe has gone.
        for (HANDLE theirs : {childOut, childErr, childIn})
            CloseHandle(theirs);
    }

    ~Probe() {
        // Comes first because it frees a probe still waiting at a mark; one that has not ended 10
        // s later is terminated. After WrittenToTheEnd go_ is null, so the handle is not closed
        // twice.
        CloseHandle(go_);
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0)
            TerminateProcess(process_, 1);
        CloseHandle(process_);
        CloseHandle(out_);
        CloseHandle(marks_);
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // Waits for the probe to reach its next `w`.
    bool AtMark() {
        // Blocks until the probe reports, or gives false once it has ended without doing so. When
        // it is true, every command before that w has run, which makes the following look at the
        // pipe exact.
        char mark = 0;
        DWORD got = 0;
        return ReadFile(marks_, &mark, 1, &got, nullptr) && got == 1 && mark == 'w';
    }

    void GoOn() {
        DWORD put = 0;
        WriteFile(go_, "g", 1, &put, nullptr);
    }

    // What has reached the pipe so far, without waiting for more.
    Bytes Written() {
        Bytes got;
        DWORD waiting = 0;
        // Asks how much is there first, since ReadFile on an empty pipe would wait. The bytes are
        // taken out, so the next call returns only what came later.
        while (PeekNamedPipe(out_, nullptr, 0, nullptr, &waiting, nullptr) && waiting != 0) {
            std::size_t at = got.size();
            got.resize(at + waiting);
            DWORD read = 0;
            ReadFile(out_, got.data() + at, waiting, &read, nullptr);
            got.resize(at + read);
        }
        return got;
    }

    // Everything written until the probe ends, and its exit code.
    Bytes WrittenToTheEnd(DWORD *code) {
        // No go-ahead can follow, so any mark still ahead lets the probe pass at once.
        CloseHandle(go_);
        go_ = nullptr;
        Bytes got;
        char buffer[4096];
        DWORD read = 0;
        // Reads to the end before waiting for the process: a probe stuck on a full pipe could not
        // finish.
        while (ReadFile(out_, buffer, sizeof buffer, &read, nullptr) && read != 0)
            got.insert(got.end(), buffer, buffer + read);
        WaitForSingleObject(process_, 10000);
        GetExitCodeProcess(process_, code);
        return got;
    }

private:
    HANDLE out_ = nullptr, marks_ = nullptr, go_ = nullptr, process_ = nullptr;
};

Bytes AsBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// ---- Output ------------------------------------------------------------------------

TEST(StdioOutput, ALineFeedIsWrittenAsCrLfAndReachesAPipeOnlyAtAFlush) {
    Probe probe({"n", "btext", "w", "u", "w"});
    ASSERT_TRUE(probe.AtMark());
    // Both writes are still in the stream at the first mark; u brings them out at the second.
    EXPECT_EQ(probe.Written(), Bytes{});
    probe.GoOn();
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), AsBytes("\r\ntext"));
    probe.GoOn();
}

TEST(StdioOutput, APipeGetsTheBytesOnceTheir4096ByteBufferIsFull) {
    Probe probe({"B4095", "w", "B2", "w"});
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written().size(), 0u);
    probe.GoOn();
    ASSERT_TRUE(probe.AtMark());
    // 4095 and 2 letters make 4097, one more than the buffer holds. 4096 arrive and the last
    // letter stays behind.
    EXPECT_EQ(probe.Written().size(), 4096u);
    probe.GoOn();
}

TEST(StdioOutput, SendsWriteOutWhatWasBufferedFirstAndInOrder) {
    Probe probe({"1A", "SB", "w", "bcd", "sef", "w"});
    ASSERT_TRUE(probe.AtMark());
    // 1A only buffers, but the send of B takes A out ahead of it.
    EXPECT_EQ(probe.Written(), AsBytes("AB"));
    probe.GoOn();
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), AsBytes("cdef"));
    probe.GoOn();
}

TEST(StdioOutput, EmptyWritesAddNothingButAnEmptySendStillFlushes) {
    // The first half flushes after an empty BufferBytes and expects nothing. The second sends no
    // bytes, which must still push out "held".
    Probe probe({"b", "u", "w", "bheld", "s", "w"});
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), Bytes{});
    probe.GoOn();
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), AsBytes("held"));
    probe.GoOn();
}

TEST(StdioOutput, ClearOutboundDropsWhatTheStreamHolds) {
    // The send flushes the stream, so "gone" would come out ahead of "kept" if x had not dropped
    // it.
    Probe probe({"bgone", "x", "skept", "w"});
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), AsBytes("kept"));
    probe.GoOn();
}

TEST(StdioOutput, AnotherPortFlushesTheSharedStream) {
    Probe probe({"bshared", "U", "w"});
    ASSERT_TRUE(probe.AtMark());
    EXPECT_EQ(probe.Written(), AsBytes("shared"));
    probe.GoOn();
}

TEST(StdioOutput, EveryByteValuePassesUnchangedButTheLineFeed) {
    Probe probe({"a"});
    Bytes expected;
    // The expected output is 257 bytes: the 256 values in order, with one carriage return put in
    // before the line feed.
    for (int b = 0; b < 256; ++b) {
        if (b == '\n')
            expected.push_back('\r');
        expected.push_back(static_cast<unsigned char>(b));
    }
    // Neither 0 nor the probe's 3, so a code that was never filled in cannot pass for success.
    DWORD code = 99;
    EXPECT_EQ(probe.WrittenToTheEnd(&code), expected);
    EXPECT_EQ(code, 0u);
}

TEST(StdioOutput, BytesNeverFlushedAreWrittenAtExit) {
    // No flush and no mark: the bytes leave only because the probe returns from main, and the C
    // library then writes out its streams.
    Probe probe({"bbye", "n"});
    DWORD code = 99;
    EXPECT_EQ(probe.WrittenToTheEnd(&code), AsBytes("bye\r\n"));
    EXPECT_EQ(code, 0u);
}

// ---- Keys --------------------------------------------------------------------------

class StdioKeys : public support::ConsoleTest {
protected:
    // The buffer sets the limit: max must not be above 64.
    Bytes ReadBytes(unsigned short max) {
        unsigned char got[64] = {};
        unsigned short n = port.ReadBytes(got, max);
        return Bytes(got, got + n);
    }

    // A new port for each test, but the keyboard behind it is shared by the whole process. A test
    // that leaves a scan code or a repeat due hands it to the next one, so each reads its keys to
    // the end.
    TStdio port;
};

TEST_F(StdioKeys, ReadBytesWithMaxZeroLooksAtNothing) {
    Type({kShift, Release(kShift), kA});
    EXPECT_EQ(ReadBytes(0), Bytes{});
    EXPECT_EQ(Waiting(), 3u); // not even the events kbhit would have dropped
    // The read passes over Shift and its release, which were still in the queue, to get to a.
    EXPECT_EQ(port.ReadByte(), 'a');
}

TEST_F(StdioKeys, ReadBytesTakesOnlyKeysAlreadyWaiting) {
    EXPECT_EQ(ReadBytes(10), Bytes{});
    Type({kA, kB});
    // Both keys wait, but the limit of 1 leaves b for the next call.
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
    // The main Enter gives 13. The keypad's gives 0 and holds back 0x1c, which does not count as
    // waiting, so ReadBytes stops after two bytes although ten were allowed.
    EXPECT_EQ(ReadBytes(10), (Bytes{13, 0}));
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0x1c);
}

TEST_F(StdioKeys, AHeldScanCodeComesWithTheNextKeyAheadOfItsBytes) {
    Type({kF1});
    EXPECT_EQ(ReadBytes(10), Bytes{0});
    EXPECT_EQ(port.BytesReady(), 0);
    Type({Key('K', 0x25, 'k')});
    // The waiting k is what makes ReadBytes go on, and the held 0x3b then comes out ahead of it.
    EXPECT_EQ(ReadBytes(10), (Bytes{0x3b, 'k'}));
}

TEST_F(StdioKeys, AHeldScanCodeComesAtOnceFromReadByte) {
    Type({Key(VK_F12, 0x58, 0)});
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadByte(), 0x58);
}

TEST_F(StdioKeys, RepeatsStillDueAreNotCountedAsWaiting) {
    Type({Key('X', 0x2d, 'x', 0, 3)});
    // One record with a count of 3: the first x empties the queue, so ReadBytes stops there.
    // ReadByte fetches the other two.
    EXPECT_EQ(ReadBytes(10), Bytes{'x'});
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 'x');
    EXPECT_EQ(port.ReadByte(), 'x');
}

TEST_F(StdioKeys, ClearInboundDropsTypedAheadKeysAndTheHeldScanCode) {
    Type({kF1, kA});
    // Leaves two things to drop: 0x3b held by the reader and a in the queue. If either survived,
    // the last read would give it instead of b.
    EXPECT_EQ(port.ReadByte(), 0);
    port.ClearInbound();
    EXPECT_EQ(port.BytesReady(), 0);
    Type({kB});
    EXPECT_EQ(port.ReadByte(), 'b');
}

TEST_F(StdioKeys, CtrlCTypedWhileReadByteWaitsIsTheByte3) {
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    PendingRead pending(*this, [this] { return port.ReadByte(); });
    // Waits until the read has cleared the input mode; before that, Ctrl+C would arrive as a
    // signal.
    ASSERT_TRUE(support::Eventually([this] { return Mode() == 0; }));
    Type({kCtrl, kCtrlC, Release(kCtrl)});
    EXPECT_EQ(pending.Byte(), 3);
    // Looking for a key also drops the release of Ctrl, so the queue is left empty.
    EXPECT_EQ(port.BytesReady(), 0);
}

TEST_F(StdioKeys, AbortChangesNothing) {
    // On this port a set Abort neither stops the reads nor changes Carrier.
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
    // The second half of F1 goes to whichever port reads next: the held scan code belongs to the
    // keyboard, not to the port that read the 0.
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
    // 255 is -1 cut down to a byte.
    EXPECT_EQ(port.ReadByte(), 255);
    unsigned char got[4];
    EXPECT_EQ(port.ReadBytes(got, sizeof got), 0);
    port.ClearInbound();
    // ClearInbound must return without a console, and leaves the answer as it was.
    EXPECT_EQ(port.ReadByte(), 255);
}

} // namespace

int main(int argc, char **argv) {
    // The program starts itself with this argument. The check comes before InitGoogleTest, so the
    // probe's commands are not searched for test flags.
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0) {
        RunProbe(argc - 2, argv + 2);
        // A normal return, so the C library still writes out what the probe left in its streams.
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
