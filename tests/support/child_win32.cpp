/*
 * Runs child programs through CreateProcessA and keeps the open process handle in Child::id, where
 * WaitExit, Terminate and Kill find it. WaitExit closes the handle once the process has ended,
 * Kill after its own wait, and both then set the id to -1. Terminate and a WaitExit that times out
 * leave it open for a later call.
 */
#include "support/child.h"

#include <chrono>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace support {

std::string Self() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A path too long for the buffer comes back truncated with n equal to the buffer size, so that
    // counts as failure too.
    if (n == 0 || n >= sizeof self)
        return {};
    return std::string(self, n);
}

std::string ProgramBeside(const std::string &name) {
    std::string self = Self();
    return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
}

Child Start(const std::string &program, const std::vector<std::string> &arguments, const Startup &startup) {
    // Our arguments hold no quotes: quoting each word is all the parsing needs.
    std::string line = "\"" + program + "\"";
    for (const std::string &argument : arguments)
        line += " \"" + argument + "\"";
    STARTUPINFOA info{};
    info.cb = sizeof info;
    // STARTF_USESTDHANDLES applies to all three fields at once, so when one handle is given the
    // others are filled with the test's own.
    if (startup.input != nullptr || startup.output != nullptr || startup.error != nullptr) {
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = startup.input != nullptr ? startup.input : GetStdHandle(STD_INPUT_HANDLE);
        info.hStdOutput = startup.output != nullptr ? startup.output : GetStdHandle(STD_OUTPUT_HANDLE);
        info.hStdError = startup.error != nullptr ? startup.error : GetStdHandle(STD_ERROR_HANDLE);
    }
    const DWORD flags = startup.detached ? DETACHED_PROCESS : 0;
    PROCESS_INFORMATION process{};
    Child child;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &info, &process)) {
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

void Terminate(const Child &child) {
    if (child.id >= 0)
        TerminateProcess(reinterpret_cast<HANDLE>(child.id), 128 + 9);
}

void Kill(Child &child) {
    if (child.id < 0)
        return;
    Terminate(child);
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    // TerminateProcess only starts the ending; this wait holds the caller until the process is
    // gone.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    child.id = -1;
}

void ExitAfter(unsigned seconds) {
    // The thread outlives this call, so it takes seconds by value and is detached; ExitProcess
    // ends the other threads too.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ExitProcess(101);
    }).detach();
}

void Close(void *handle) { CloseHandle(handle); }

void *OpenNullDevice() {
    return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

} // namespace support
