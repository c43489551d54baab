#include "peers.h"

#include <chrono>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace reliability {
namespace {

HANDLE ProcessOf(std::intptr_t process) { return reinterpret_cast<HANDLE>(process); }

} // namespace

void EndPeerAfter(unsigned seconds) {
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ExitProcess(101);
    }).detach();
}

// The peer inherits every inheritable handle, as a child of an application
// does; our arguments hold no quotes, so quoting each word is all it takes.
Peer::Peer(const char *name, const std::vector<std::string> &args) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return;
    std::string line = "\"" + std::string(self, n) + "\" --peer \"" + name + "\"";
    for (const std::string &arg : args)
        line += " \"" + arg + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return;
    CloseHandle(started.hThread);
    process_ = reinterpret_cast<std::intptr_t>(started.hProcess);
}

Peer::~Peer() {
    if (process_ <= 0)
        return;
    if (status_ < 0) {
        Kill();
        Wait(10);
    }
    CloseHandle(ProcessOf(process_));
}

int Peer::Wait(int seconds) {
    if (process_ <= 0 || status_ >= 0)
        return status_;
    if (WaitForSingleObject(ProcessOf(process_), static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(ProcessOf(process_), &code);
    status_ = static_cast<int>(code);
    return status_;
}

// The exit status of a killed peer is 137, as for SIGKILL on POSIX.
void Peer::Kill() {
    if (process_ > 0 && status_ < 0)
        TerminateProcess(ProcessOf(process_), 128 + 9);
}

} // namespace reliability
