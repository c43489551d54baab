// TStdio's keyboard used from two threads, on a real pseudo-terminal.
#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "probe_child.h"

namespace {

using console_test::ProbeChild;

// The keyboard is one per process: a BytesReady on another thread answers only
// once the waiting ReadByte has its key.
TEST(ConsoleThreads, BytesReadyWaitsForAReadByteOnAnotherThread) {
    ProbeChild probe({"t"});
    ASSERT_TRUE(probe.WaitUntilReading());
    EXPECT_TRUE(probe.Quiet(200));
    probe.Type("a");
    std::vector<std::string> reports{probe.Next(), probe.Next()};
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<std::string>{"k 0", "t 97"}));
    int status = probe.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(console_test::SameSettings(probe.Settings(), probe.Before()));
}

} // namespace
