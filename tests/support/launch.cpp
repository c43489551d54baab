// tcom_launch: runs a test program of the same directory with or without a
// console of its own, whatever this process was started with.
//
//   tcom_launch console PROGRAM [ARG...]    a new console without a window
//   tcom_launch detached PROGRAM [ARG...]   no console at all
//
// The program's standard output and error are ours, so the test runner reads
// its report; its standard input is a pipe that stays open and quiet until it
// exits. The exit code is the program's, except that a test program that ended
// before its tests did fails: Wine ends a process on Ctrl+C with exit code 0.
#include <cstdio>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::string Quoted(const char *argument) {
    std::string quoted = "\"";
    for (const char *c = argument; *c; ++c) {
        if (*c == '"')
            quoted += '\\';
        quoted += *c;
    }
    return quoted + '"';
}

// PROGRAM is looked for beside this launcher, as the test runner gives only
// its file name.
std::string ProgramPath(const char *program) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + program;
}

HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || (std::strcmp(argv[1], "console") != 0 && std::strcmp(argv[1], "detached") != 0)) {
        std::fprintf(stderr, "usage: tcom_launch console|detached PROGRAM [ARG...]\n");
        return 2;
    }
    std::string path = ProgramPath(argv[2]);
    std::string commandLine = Quoted(path.c_str());
    for (int i = 3; i < argc; ++i)
        commandLine += ' ' + Quoted(argv[i]);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE quietRead = INVALID_HANDLE_VALUE, quietWrite = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&quietRead, &quietWrite, &inherit, 0)) {
        std::fprintf(stderr, "tcom_launch: CreatePipe failed (%lu)\n", GetLastError());
        return 2;
    }
    SetHandleInformation(quietWrite, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = quietRead;
    startup.hStdOutput = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));

    // GoogleTest creates this file as it starts and removes it once the tests
    // have run: if it is still there, the program was cut short.
    char directory[MAX_PATH], unfinished[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    GetTempFileNameA(directory, "tcom", 0, unfinished);
    DeleteFileA(unfinished);
    SetEnvironmentVariableA("TEST_PREMATURE_EXIT_FILE", unfinished);

    DWORD flags = std::strcmp(argv[1], "console") == 0 ? CREATE_NO_WINDOW : DETACHED_PROCESS;
    PROCESS_INFORMATION child;
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &child)) {
        std::fprintf(stderr, "tcom_launch: cannot start %s (%lu)\n", path.c_str(), GetLastError());
        return 2;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(child.hProcess, &code);
    if (GetFileAttributesA(unfinished) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileA(unfinished);
        std::fprintf(stderr, "tcom_launch: %s ended before its tests did (exit code %lu)\n", argv[2], code);
        return code != 0 ? static_cast<int>(code) : 1;
    }
    return static_cast<int>(code);
}
