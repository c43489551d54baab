// tcomcat.exe console with standard input from a pipe or a file, as a
// command interpreter's `type file |` and `< file` give it: the bytes go on
// exactly (the escape and CR LF among them), and the input's end ends the
// console once the program's answer is in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "harness_win32.h"

namespace {

using namespace harness;

std::string TempFile(const char *name) {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "tcomcat-console-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

std::string Contents(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ConsoleInput, PipedAndFileInputIsSentExactly) {
    const std::string sent("ab\x1dq\r\nzz", 8);
    std::string input = TempFile("in");
    std::string output = TempFile("out");
    std::string script = TempFile("run.bat");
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
