// The console on Windows: standard input and output as they are, read
// through a pipe of ours that can be peeked at.
//
// A console window's keys come through the library's console port, which
// gives a key without a character as 0 and its scan code; a thread turns them
// into the bytes a terminal sends and writes them into the pipe. Standard
// input that is a file (or, under Wine, a pipe of the host) cannot be peeked
// at either: a thread copies it into the pipe, and closes the pipe at its end.
#include "console.h"

#include <cstdio>
#include <thread>
#include <windows.h>

#include "tcom/console.h"

namespace tcomcat {

namespace {

constexpr DWORD kPipeBytes = 64 * 1024;

bool WriteAll(HANDLE pipe, const void *data, DWORD count) {
    DWORD written = 0;
    return WriteFile(pipe, data, count, &written, nullptr) && written == count;
}

// A console mode changed for as long as the console is bridged.
class ConsoleMode {
public:
    ConsoleMode(const char *name, DWORD set, DWORD clear) {
        handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode_))
            changed_ = SetConsoleMode(handle_, (mode_ | set) & ~clear);
    }
    ~ConsoleMode() {
        if (changed_)
            SetConsoleMode(handle_, mode_);
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    ConsoleMode(const ConsoleMode &) = delete;
    ConsoleMode &operator=(const ConsoleMode &) = delete;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD mode_ = 0;
    BOOL changed_ = FALSE;
};

// The console as a terminal: no key turns into a signal once processed input
// is off (Ctrl+C comes as the key 3 like any other), and the escape
// sequences the far side sends move the cursor and set colours rather than
// show as text, where the console can do that (Windows 10 on).
struct TerminalModes {
    ConsoleMode keys{"CONIN$", 0, ENABLE_PROCESSED_INPUT};
    ConsoleMode screen{"CONOUT$", ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0};
};

// Each key as a terminal sends it, until nobody reads the pipe.
void RelayKeys(HANDLE pipe) {
    TStdio keys;
    for (;;) {
        unsigned char key = keys.ReadByte();
        bool sent = key != 0 ? WriteAll(pipe, &key, 1) : [&] {
            std::string_view sequence = TerminalSequence(keys.ReadByte());
            return WriteAll(pipe, sequence.data(), static_cast<DWORD>(sequence.size()));
        }();
        if (!sent)
            break;
    }
    CloseHandle(pipe);
}

// The input's bytes as they are, until its end.
void RelayInput(HANDLE input, HANDLE pipe) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got != 0)
        if (!WriteAll(pipe, buffer, got))
            break;
    CloseHandle(pipe);
    CloseHandle(input);
}

class Console : public Endpoint {
public:
    Console(HANDLE input, HANDLE output, bool typed, const ConsoleOptions &options)
        : modes_(typed ? std::make_unique<TerminalModes>() : nullptr), stream_(input, output, typed, options) {}
    TCom *Port() override { return &stream_; }
    std::string Who() const override { return "console"; }

private:
    std::unique_ptr<TerminalModes> modes_;
    ConsoleStream stream_;
};

HANDLE Copy(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

Opened Failed(const char *error) { return Opened{nullptr, std::string("console: ") + error}; }

} // namespace

Opened OpenConsole(const ConsoleOptions &options) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    bool typed = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
    HANDLE source = typed ? INVALID_HANDLE_VALUE : Copy(input);
    if (!typed && source == INVALID_HANDLE_VALUE)
        return Failed("standard input is closed and there is no console to read keys from");
    HANDLE output = Copy(GetStdHandle(STD_OUTPUT_HANDLE));
    HANDLE readEnd;
    HANDLE writeEnd;
    if (output == INVALID_HANDLE_VALUE || !CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes)) {
        for (HANDLE handle : {source, output})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        return Failed("cannot use standard output");
    }
    auto console = std::make_unique<Console>(readEnd, output, typed, options);
    // The threads end with the process, or once nobody reads the pipe.
    if (typed) {
        std::thread(RelayKeys, writeEnd).detach();
        std::fprintf(stderr, "tcomcat: console: type Ctrl+] then q to quit\n");
    } else {
        std::thread(RelayInput, source, writeEnd).detach();
    }
    return Opened{std::move(console), {}};
}

} // namespace tcomcat
