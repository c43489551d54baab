/*
 * Runs a program with its standard error caught in a temporary file, and gives the test a loopback
 * TCP socket to talk to it. Process passes inheritable handles to the program and closes its own
 * copies; the error text is then read back from the file by name. Socket opens its handle through
 * Open, which starts Winsock first and keeps the handle from child processes. Exchange reads on
 * the calling thread while SendAll writes on another, both held to one deadline.
 */
#include "harness_win32.h"

#include <algorithm>
#include <thread>

#include <winsock2.h>
#include <windows.h>

#include "support/child.h"

namespace harness {

std::string TempPath(const std::string &what) {
    // Together with the process id this gives each call its own name, also when several test
    // programs run at once.
    static int counter = 0;
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "tcomcat-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + "-" + what;
}

namespace {

HANDLE OpenNull(DWORD access) {
    // The last member makes the handle inheritable; without it the started program could not use
    // it as a standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

bool StartSockets() {
    // A static local is initialised once, so Winsock is started at the first socket and later
    // calls return the same result.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Whether `socket` is ready for `write` (or else for reading) within `limit`.
bool WaitReady(SOCKET socket, bool write, std::chrono::milliseconds limit) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000. Windows ignores the first
    // argument of select, hence the 0 below.
    timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000) * 1000};
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) == 1;
}

} // namespace

Process::Process(const std::string &program, const std::vector<std::string> &arguments) : errPath_(TempPath("stderr")) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Sharing for reading and writing lets Stderr open the file while the program still has it
    // open for writing.
    HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE in = OpenNull(GENERIC_READ);
    HANDLE out = OpenNull(GENERIC_WRITE);
    child_ = support::Start(program, arguments, {in, out, err});
    started_ = child_.id >= 0;
    // The program has its own handles by now. The test's copies are closed whether or not the
    // start succeeded.
    for (HANDLE handle : {err, in, out})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

Process::~Process() {
    // A zero limit ends a program that is still running. This comes before the deletion, which
    // fails while a handle opened without delete sharing is still held.
    Wait(0ms);
    DeleteFileA(errPath_.c_str());
}

long Process::Wait(std::chrono::milliseconds limit) {
    // A program that never started gives -1 at once, and a known exit code is returned without
    // waiting again.
    if (!started_ || status_ >= 0)
        return status_;
    int code = -1;
    // WaitExit takes whole seconds, so the limit is rounded up: 1500 ms waits 2 seconds, and 0 ms
    // stays 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    if (!support::WaitExit(child_, static_cast<int>(seconds), &code)) {
        support::Kill(child_);
        return -1;
    }
    status_ = code;
    return status_;
}

std::string Process::Stderr() const { return Contents(errPath_); }

std::string Tcomcat() { return support::ProgramBeside("tcomcat"); }

// The command interpreter reads the path unquoted: a build directory with a
// space in its path cannot run these tests.
std::string ExecProgram(const std::string &arguments) {
    return support::ProgramBeside("tcomcat_exec_child") + " " + arguments;
}

Socket::~Socket() { Close(); }

bool Socket::Open() {
    Close();
    if (!StartSockets())
        return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return false;
    // Windows makes new sockets inheritable. A program started later would otherwise hold a copy,
    // and the connection would stay open after Close.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    socket_ = s;
    return true;
}

void Socket::ShutdownSend() { shutdown(socket_, SD_SEND); }

void Socket::Close() {
    if (socket_ == INVALID_SOCKET)
        return;
    closesocket(socket_);
    // The reset makes a second Close do nothing, so Open and the destructor can both call it
    // freely.
    socket_ = INVALID_SOCKET;
}

bool Socket::Connect(std::uint16_t port, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (std::chrono::steady_clock::now() < end) {
        // Open drops any earlier socket and makes a new one, so each try starts from a fresh
        // handle.
        if (!Open())
            return false;
        if (connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        Close();
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::uint16_t Socket::Listen() {
    if (!Open())
        return 0;
    // The port is left at zero, which asks the system to pick a free one; getsockname then tells
    // which it was. A return of 0 means failure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(socket_, 4) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// In pieces no larger than the socket takes at once, each after it says it
// has room: a peer that stops reading ends the sending at `end`.
void Socket::SendAll(const Bytes &bytes, std::chrono::steady_clock::time_point end) {
    std::size_t done = 0;
    while (done < bytes.size() && std::chrono::steady_clock::now() < end) {
        if (!WaitReady(socket_, true, 100ms))
            continue;
        // If each piece is taken whole, 40000 bytes go as 16384, 16384 and 7232. The socket may
        // take less, so `done` advances by what send reports.
        int piece = static_cast<int>(std::min<std::size_t>(16384, bytes.size() - done));
        int sent = send(socket_, reinterpret_cast<const char *>(bytes.data() + done), piece, 0);
        if (sent <= 0)
            return;
        done += static_cast<std::size_t>(sent);
    }
}

Bytes Socket::Exchange(const Bytes &out, std::size_t expected, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    std::thread sender([this, &out, end] { SendAll(out, end); });
    Bytes in;
    // One static buffer serves every Socket, so only one Exchange may run at a time in a test
    // program.
    static char buffer[65536];
    while (in.size() < expected) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReady(socket_, false, left))
            break;
        // Zero is the peer's orderly close and a negative result an error; both end the reading
        // with what has come so far.
        int got = recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        in.insert(in.end(), buffer, buffer + got);
    }
    // The sender reads `out` and uses this socket, so it has to finish before the caller can let
    // go of either.
    sender.join();
    return in;
}

} // namespace harness
