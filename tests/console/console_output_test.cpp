// TStdio's output through the process's standard output stream, to a
// terminal, a pipe and a file: when the bytes leave the process, and that
// they arrive unchanged and in call order.
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "probe_child.h"

namespace {

using console_test::Output;
using console_test::ProbeChild;

struct Step {
    std::string command;
    // Bytes the stream still holds after the command, on a terminal and on a
    // pipe or file.
    int heldOnTerminal;
    int heldElsewhere;
};

// Only SendByte, SendBytes and UnbufferBytes flush; the stream itself writes
// out a terminal's line at its line feed and a file's or pipe's buffer when
// it is full.
const Step kSteps[] = {
    {"babc", 3, 3},
    {"1\n", 0, 4},  // BufferByte of a line feed ends the terminal's line
    {"bdef", 3, 7},
    {"S!", 0, 0},   // SendByte writes what was buffered before it, then itself
    {"bgh", 2, 2},
    {"u", 0, 0},
    {"bij", 2, 2},
    {"s", 0, 0},    // SendBytes of nothing still flushes
    {"b", 0, 0},    // BufferBytes of nothing holds nothing
    {"bkl", 2, 2},
    {"x", 0, 0},    // ClearOutbound: kl never leaves
    {"u", 0, 0},
    {"bm", 1, 1},
    {"U", 0, 0},    // another TStdio's UnbufferBytes writes it out
};

// Each step waits for the test's go-ahead, so that the test looks at the
// output between two steps.
std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const Step &step : kSteps) {
        commands.push_back(step.command);
        commands.push_back("w");
    }
    return commands;
}

void Proceed(ProbeChild &probe) {
    probe.Go();
    EXPECT_EQ(probe.Next(), "w");
}

std::string Held(const Step &step, bool terminal) {
    return step.command.substr(0, 1) + " " + std::to_string(terminal ? step.heldOnTerminal : step.heldElsewhere);
}

TEST(ConsoleOutput, ReachesATerminalAtLineEndsAndFlushes) {
    ProbeChild probe(Commands(), Output::Terminal);
    for (const Step &step : kSteps) {
        EXPECT_EQ(probe.Next(), Held(step, true)) << step.command;
        Proceed(probe);
    }
    // The terminal shows the line feed as a new line.
    const std::string shown = "abc\r\ndef!ghijm";
    EXPECT_EQ(probe.ScreenOf(shown.size()), shown);
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Output alone never touches the terminal's settings.
    EXPECT_TRUE(console_test::SameSettings(probe.Settings(), probe.Before()));
}

TEST(ConsoleOutput, ReachesAPipeOrAFileOnlyAtFlushes) {
    for (Output output : {Output::Pipe, Output::File}) {
        const char *what = output == Output::Pipe ? "pipe" : "file";
        ProbeChild probe(Commands(), output);
        // What has reached the pipe or file after each step.
        const char *const written[] = {"", "", "", "abc\ndef!", "abc\ndef!", "abc\ndef!gh", "abc\ndef!gh",
                                       "abc\ndef!ghij", "abc\ndef!ghij", "abc\ndef!ghij", "abc\ndef!ghij",
                                       "abc\ndef!ghij", "abc\ndef!ghij", "abc\ndef!ghijm"};
        static_assert(std::size(written) == std::size(kSteps));
        for (std::size_t i = 0; i < std::size(kSteps); ++i) {
            EXPECT_EQ(probe.Next(), Held(kSteps[i], false)) << what << " " << kSteps[i].command;
            // The write happens within the call, so what is not there now was held.
            EXPECT_EQ(probe.Written(), written[i]) << what << " after " << kSteps[i].command;
            Proceed(probe);
        }
        int status = probe.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(ConsoleOutput, EveryByteValuePassesUnchanged) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    ProbeChild toPipe({"a"}, Output::Pipe);
    EXPECT_EQ(toPipe.Next(), "a 0");
    EXPECT_EQ(toPipe.Written(), all);

    // Only the terminal's own output processing touches the line feed.
    std::string shown = all;
    shown.replace(10, 1, "\r\n");
    ProbeChild toTerminal({"a"}, Output::Terminal);
    EXPECT_EQ(toTerminal.Next(), "a 0");
    EXPECT_EQ(toTerminal.ScreenOf(shown.size()), shown);
}

TEST(ConsoleOutput, KeptUntilExitWhenNeverFlushed) {
    ProbeChild probe({"bbye"}, Output::Pipe);
    EXPECT_EQ(probe.Next(), "b 3");
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(probe.Written(), "bye");
}

} // namespace
