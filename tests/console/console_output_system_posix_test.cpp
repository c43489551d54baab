// TStdio's output through the process's standard output stream, to a
// terminal, a pipe and a file: when the bytes leave the process, and that
// they arrive unchanged and in call order.
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "probe_child.h"
#include "program_output_cases.h"

namespace {

using console_test::Output;
using console_test::ProbeChild;

struct Step {
    std::string command;
    // What reaches a terminal, and a pipe or file, within the command.
    std::string shownOnTerminal;
    std::string writtenElsewhere;
};

// Only SendByte, SendBytes and UnbufferBytes flush; otherwise a terminal's
// line leaves at its line feed and a file's or pipe's buffer when it is full.
const Step kSteps[] = {
    {"babc", "", ""}, {"1\n", "abc\r\n", ""},      // BufferByte of a line feed ends the terminal's line
    {"bdef", "", ""}, {"S!", "def!", "abc\ndef!"}, // SendByte writes what was buffered before it, then itself
    {"bgh", "", ""},  {"u", "gh", "gh"},
    {"bij", "", ""},  {"s", "ij", "ij"}, // SendBytes of nothing still flushes
    {"b", "", ""},                       // BufferBytes of nothing holds nothing
    {"bkl", "", ""},  {"x", "", ""},     // ClearOutbound: kl never leaves
    {"u", "", ""},    {"bm", "", ""},
    {"U", "m", "m"}, // another TStdio's UnbufferBytes writes it out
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

TEST(ConsoleOutput, ReachesATerminalAtLineEndsAndFlushes) {
    ProbeChild probe(Commands(), Output::Terminal);
    for (const Step &step : kSteps) {
        EXPECT_EQ(probe.Next(), step.command.substr(0, 1));
        // The terminal shows the line feed as a new line.
        EXPECT_EQ(probe.Screen(100), step.shownOnTerminal) << "after " << step.command;
        Proceed(probe);
    }
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Output alone never touches the terminal's settings.
    EXPECT_TRUE(console_test::SameSettings(probe.Settings(), probe.Before()));
}

TEST(ConsoleOutput, ReachesAPipeOrAFileOnlyAtFlushes) {
    for (Output output : {Output::Pipe, Output::File}) {
        const char *what = output == Output::Pipe ? "pipe" : "file";
        ProbeChild probe(Commands(), output);
        std::string written;
        for (const Step &step : kSteps) {
            EXPECT_EQ(probe.Next(), step.command.substr(0, 1)) << what;
            // The write happens within the call, so what is not there now was held.
            written += step.writtenElsewhere;
            EXPECT_EQ(probe.Written(), written) << what << " after " << step.command;
            Proceed(probe);
        }
        int status = probe.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(ConsoleOutput, TheProgramsOwnOutputKeepsItsPlaceAndSurvivesClearOutbound) {
    std::vector<console_test::ProgramOutputCase> cases = console_test::ProgramOutputCases();
    // Held port bytes are written out at exit ahead of the stream's.
    cases.push_back({"left to the exit", {"bport ", "papp"}, "port app"});
    for (Output output : {Output::Terminal, Output::Pipe, Output::File}) {
        for (const console_test::ProgramOutputCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (output == Output::Terminal ? ", terminal"
                                                : output == Output::Pipe   ? ", pipe"
                                                                           : ", file"));
            ProbeChild probe(c.commands, output);
            int status = probe.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(output == Output::Terminal ? probe.Screen(100) : probe.Written(), c.written);
        }
    }
}

TEST(ConsoleOutput, EveryByteValuePassesUnchanged) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    ProbeChild toPipe({"a"}, Output::Pipe);
    EXPECT_EQ(toPipe.Next(), "a");
    EXPECT_EQ(toPipe.Written(), all);

    // Only the terminal's own output processing touches the line feed.
    std::string shown = all;
    shown.replace(10, 1, "\r\n");
    ProbeChild toTerminal({"a"}, Output::Terminal);
    EXPECT_EQ(toTerminal.Next(), "a");
    EXPECT_EQ(toTerminal.ScreenOf(shown.size()), shown);
}

TEST(ConsoleOutput, KeptUntilExitWhenNeverFlushed) {
    ProbeChild probe({"bbye"}, Output::Pipe);
    EXPECT_EQ(probe.Next(), "b");
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(probe.Written(), "bye");
}

} // namespace
