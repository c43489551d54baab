// tcomcat.exe console with standard input from a pipe or a file, as a
// command interpreter's `type file |` and `< file` give it: the bytes go on
// exactly (the escape and CR LF among them), and the input's end ends the
// console once the program's answer is in.
#include <gtest/gtest.h>

#include <fstream>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "harness_win32.h"

namespace {

using namespace harness;

TEST(ConsoleInput, PipedAndFileInputIsSentExactly) {
    const std::string sent("ab\x1dq\r\nzz", 8);
    std::string input = TempPath("in");
    std::string output = TempPath("out");
    std::string script = TempPath("run.bat");
    std::ofstream(input, std::ios::binary) << sent;
    std::string console = "\"" + Tcomcat() + "\" console \"exec:" + ExecProgram("echo") + "\"";
    const std::string commands[] = {
        "type \"" + input + "\" | " + console + " > \"" + output + "\"",
        console + " < \"" + input + "\" > \"" + output + "\"",
    };
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        DeleteFileA(output.c_str());
        std::ofstream(script) << "@" << command << "\r\n";
        Process run("cmd.exe", {"/c", script});
        EXPECT_EQ(run.Wait(20s), 0) << run.Stderr();
        EXPECT_EQ(Contents(output), sent) << run.Stderr();
    }
    for (const std::string &path : {input, output, script})
        DeleteFileA(path.c_str());
}

} // namespace
