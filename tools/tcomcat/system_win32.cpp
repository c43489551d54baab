// The Windows side of tcomcat's system needs.
#include "system.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <windows.h>

namespace tcomcat::sys {

namespace {

std::string ErrorText(DWORD code) {
    // The system's message table has no text for these under Wine, and
    // Windows words them at length.
    switch (code) {
    case WSAEADDRINUSE: return "address already in use";
    case WSAEADDRNOTAVAIL: return "address not available";
    case WSAEACCES: return "permission denied";
    default: break;
    }
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

// A job that ends every process in it once its last handle is closed; null
// when the system makes none.
HANDLE KillingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// How long to pause after `idlePasses` passes in a row that moved nothing:
// short at first, so a reply that follows at once is met at once, then
// longer, so two idle links cost next to nothing.
unsigned IdlePauseMilliseconds(unsigned idlePasses) {
    constexpr unsigned kLongest = 8;
    unsigned pause = 1;
    for (unsigned i = 0; i < idlePasses && pause < kLongest; ++i)
        pause *= 2;
    return pause;
}

std::atomic<int> terminatedBy{0};
HANDLE wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);

BOOL WINAPI Terminate(DWORD event) {
    int none = 0;
    terminatedBy.compare_exchange_strong(none, static_cast<int>(event) + 1);
    Wake();
    // Handled: the process ends through its own way out. A closed window
    // ends it a few seconds later whatever we do, which is time enough.
    return TRUE;
}

} // namespace

// A handle never takes the number of a standard stream here.
void KeepStandardDescriptors() {}

// Pipes and the console cannot be waited on with the sockets, and a program's
// pipe cannot say it has room: a short pause, or an early wake.
void Wait(std::vector<Watch> &watches, unsigned idlePasses, unsigned milliseconds) {
    unsigned pause = IdlePauseMilliseconds(idlePasses);
    WaitForSingleObject(wakeEvent, pause < milliseconds ? pause : milliseconds);
    for (Watch &watch : watches)
        watch.ready = true;
}

void Wake() { SetEvent(wakeEvent); }

// A pipe or a COM port takes a bounded amount in one write: a quarter of the
// program's pipe, so a program that echoes what it reads can never leave both
// of us waiting on a full pipe.
long WriteSome(void *handle, const unsigned char *data, std::size_t count) {
    constexpr std::size_t kMost = 16 * 1024;
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(count < kMost ? count : kMost), &written, nullptr))
        return -1;
    return static_cast<long>(written);
}

long SendSome(std::uint32_t socket, const unsigned char *data, std::size_t count) {
    constexpr std::size_t kMost = 64 * 1024;
    int sent = send(static_cast<SOCKET>(socket), reinterpret_cast<const char *>(data),
                    static_cast<int>(count < kMost ? count : kMost), 0);
    if (sent >= 0)
        return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

void ShutdownSend(std::uint32_t socket) { shutdown(static_cast<SOCKET>(socket), SD_SEND); }

std::intptr_t Waitable(void *) { return kNoWait; }

void KeepFromPrograms(std::uint32_t socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(socket)), HANDLE_FLAG_INHERIT, 0);
}

void CatchTermination() { SetConsoleCtrlHandler(Terminate, TRUE); }

bool Terminating() { return terminatedBy.load() != 0; }

// A console event has no exit status of its own to pass on: the conventional
// one for an interrupted program.
void EndAsTerminated() {
    if (terminatedBy.load() != 0)
        ExitProcess(128 + 2);
}

// The system's own size for a pipe is a few KiB, less than one pass.
bool OpenProgramPipes(TPipe &port) {
    constexpr DWORD kPipeBytes = 64 * 1024;
    HANDLE readEnd;
    HANDLE writeEnd;
    // The ends go through locals: the packed fields need not be aligned.
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes))
        return false;
    port.ReadHandle = readEnd;
    port.PeerWriteHandle = writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes))
        return false;
    port.PeerReadHandle = readEnd;
    port.WriteHandle = writeEnd;
    // Only the program's ends are handed down.
    return SetHandleInformation(port.PeerReadHandle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
           SetHandleInformation(port.PeerWriteHandle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

void CloseEnd(void *&handle) {
    if (handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool DeviceGone(void *handle) {
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    DWORD errors = 0;
    COMSTAT status;
    // Fails once the device has been removed.
    return ClearCommError(handle, &errors, &status) == 0;
}

bool IsSerialDevice(void *handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(handle, &dcb) != 0;
}

std::string FailureReason() { return ErrorText(GetLastError()); }

std::string DeviceProblem(const std::string &device) {
    HANDLE probe = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return "it is not a serial device";
    }
    return ErrorText(GetLastError());
}

bool Resolves(const std::string &host) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    return gethostbyname(host.c_str()) != nullptr;
}

std::uint32_t ListenOn(const std::string &address, std::uint16_t port, std::string &bound, std::string &problem) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        problem = "sockets are not available";
        return 0;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty()) {
        local.sin_addr.s_addr = inet_addr(address.c_str());
        if (local.sin_addr.s_addr == INADDR_NONE) {
            const hostent *host = gethostbyname(address.c_str());
            if (host == nullptr || host->h_addrtype != AF_INET) {
                problem = "cannot resolve '" + address + "'";
                return 0;
            }
            std::memcpy(&local.sin_addr, host->h_addr_list[0], sizeof local.sin_addr);
        }
    }
    SOCKET listening = socket(AF_INET, SOCK_STREAM, 0);
    if (listening == INVALID_SOCKET) {
        problem = ErrorText(static_cast<DWORD>(WSAGetLastError()));
        return 0;
    }
    u_long nonBlocking = 1;
    int length = sizeof local;
    if (bind(listening, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || listen(listening, SOMAXCONN) != 0 ||
        ioctlsocket(listening, FIONBIO, &nonBlocking) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        problem = ErrorText(static_cast<DWORD>(WSAGetLastError()));
        closesocket(listening);
        return 0;
    }
    bound = std::string(inet_ntoa(local.sin_addr)) + ":" + std::to_string(ntohs(local.sin_port));
    return static_cast<std::uint32_t>(listening);
}

// The program runs in a job of its own, with every process it starts: the
// command interpreter runs the command in a process of its own, which may
// start more, and ending the interpreter alone would leave them running.
// Closing the job ends whatever is left in it, so nothing outlives us, not
// even when we are ended ourselves.
struct Child::State {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    std::thread watcher;
    std::atomic<bool> done{false};
    std::atomic<int> status{0};
};

Child::Child() : state_(std::make_unique<State>()) {}

Child::~Child() { Finish(0); }

bool Child::Start(const std::string &command, void *&input, void *&output, ExitCallback exited, void *context,
                  std::string &error) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const char *shell = getenv("COMSPEC");
    std::string line = std::string("\"") + (shell ? shell : "cmd.exe") + "\" /c " + command;
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    state_->job = KillingJob();
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that it starts nothing outside it.
    BOOL ok = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &started);
    DWORD failure = GetLastError();
    CloseEnd(input);
    CloseEnd(output);
    if (!ok) {
        error = "cannot start the command interpreter: " + ErrorText(failure);
        return false;
    }
    // A system without nested jobs refuses when we run in a job ourselves:
    // the program then runs without one, ended alone as it always was.
    if (state_->job && !AssignProcessToJobObject(state_->job, started.hProcess)) {
        CloseHandle(state_->job);
        state_->job = nullptr;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    state_->process = started.hProcess;
    State *state = state_.get();
    state->watcher = std::thread([state, exited, context] {
        WaitForSingleObject(state->process, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(state->process, &code);
        state->status.store(static_cast<int>(code));
        state->done.store(true);
        exited(context);
    });
    return true;
}

bool Child::Exited() const { return state_->done.load(); }

int Child::Status() const { return state_->status.load(); }

bool Child::Finish(unsigned graceMilliseconds) {
    if (!state_->process)
        return false;
    bool byItself = WaitForSingleObject(state_->process, graceMilliseconds) == WAIT_OBJECT_0;
    if (!byItself) {
        if (!state_->job || !TerminateJobObject(state_->job, 1))
            TerminateProcess(state_->process, 1);
    }
    state_->watcher.join();
    CloseHandle(state_->process);
    state_->process = nullptr;
    if (state_->job)
        CloseHandle(state_->job);
    state_->job = nullptr;
    return byItself;
}

} // namespace tcomcat::sys
