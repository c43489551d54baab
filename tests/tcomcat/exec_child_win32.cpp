// The program that tcomcat's Windows system tests hand to its exec:
// endpoint, on its standard input and output:
//
//   tcomcat_exec_child echo      sends back every byte until its input ends; exits 0
//   tcomcat_exec_child reply N   reads one line, answers "got LINE" and 300000 zero
//                                bytes, and exits with status N
//   tcomcat_exec_child family    starts a second copy of itself that only sleeps,
//                                writes "OWN_ID CHILD_ID" and a line feed, then sleeps
//   tcomcat_exec_child sleep     sleeps for a minute
//
// A program that sleeps never ends by itself within a test: whoever ends it
// shows that it can be ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr DWORD kSleepMilliseconds = 60000;

bool WriteAll(HANDLE out, const void *data, DWORD size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(out, at, size, &written, nullptr) || written == 0)
            return false;
        at += written;
        size -= written;
    }
    return true;
}

int Echo(HANDLE in, HANDLE out) {
    static char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return 0;
        if (!WriteAll(out, buffer, got))
            return 1;
    }
}

int Reply(HANDLE in, HANDLE out, int status) {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        line += c;
    std::string answer = "got " + line + "\n";
    static char zeros[300000];
    if (!WriteAll(out, answer.data(), static_cast<DWORD>(answer.size())) || !WriteAll(out, zeros, sizeof zeros))
        return 1;
    return status;
}

int Family(HANDLE out) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string line = "\"" + std::string(self, length) + "\" sleep";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return 1;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    char ids[64];
    int size = std::snprintf(ids, sizeof ids, "%lu %lu\n", GetCurrentProcessId(), child.dwProcessId);
    if (!WriteAll(out, ids, static_cast<DWORD>(size)))
        return 1;
    Sleep(kSleepMilliseconds);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc == 2 && std::strcmp(argv[1], "echo") == 0)
        return Echo(in, out);
    if (argc == 3 && std::strcmp(argv[1], "reply") == 0)
        return Reply(in, out, std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "family") == 0)
        return Family(out);
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        Sleep(kSleepMilliseconds);
        return 0;
    }
    std::fputs("usage: tcomcat_exec_child echo | reply N | family | sleep\n", stderr);
    return 2;
}
