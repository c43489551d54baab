#include "support/child.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace support {

std::string ProgramBeside(const std::string &name) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return name + ".exe";
    std::string path(self, n);
    return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
}

Child Start(const std::string &program, const std::vector<std::string> &arguments) {
    // Our arguments hold no quotes: quoting each word is all the parsing needs.
    std::string line = "\"" + program + "\"";
    for (const std::string &argument : arguments)
        line += " \"" + argument + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Child child;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        child.id = reinterpret_cast<std::intptr_t>(process.hProcess);
    }
    return child;
}

bool WaitExit(Child &child, int seconds, int *code) {
    if (child.id < 0)
        return false;
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    if (WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0)
        return false;
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    *code = static_cast<int>(status);
    CloseHandle(process);
    child.id = -1;
    return true;
}

void Kill(Child &child) {
    if (child.id < 0)
        return;
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    TerminateProcess(process, 255);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    child.id = -1;
}

void Close(void *handle) { CloseHandle(handle); }

void *OpenNullDevice() {
    return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

} // namespace support
