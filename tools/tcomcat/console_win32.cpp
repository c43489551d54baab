// The console on Windows: a console window's keys through the library's
// console port, turned back into the bytes a terminal sends; standard input
// that is a pipe or a file as it is.
#include "console.h"

#include <cstdio>
#include <thread>
#include <windows.h>

#include "tcom/console.h"

namespace tcomcat {

namespace {

// The console turns no key into a signal once processed input is off: Ctrl+C
// then comes as the key 3 like any other.
class RawKeys {
public:
    RawKeys() {
        input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &mode_))
            changed_ = SetConsoleMode(input_, mode_ & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    }
    ~RawKeys() {
        if (changed_)
            SetConsoleMode(input_, mode_);
        if (input_ != INVALID_HANDLE_VALUE)
            CloseHandle(input_);
    }
    RawKeys(const RawKeys &) = delete;
    RawKeys &operator=(const RawKeys &) = delete;

private:
    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD mode_ = 0;
    BOOL changed_ = FALSE;
};

// The console port gives a key without a character as 0 and its scan code;
// a terminal sends an escape sequence for it instead.
class ConsoleWindow : public TStdio {
public:
    explicit ConsoleWindow(const ConsoleOptions &options) : keys_(options) {
        // TStdio leaves OutCount alone; the bridge reads it on every port.
        OutCount = 0;
    }

    unsigned short BytesReady() override { return keys_.Quit() ? 0 : TStdio::BytesReady(); }

    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override {
        // The longest a key becomes: a held Ctrl+] and a five-byte sequence.
        constexpr std::size_t kLongestKey = 6;
        std::string send;
        std::string show;
        while (send.size() + kLongestKey <= max && !keys_.Quit() && TStdio::BytesReady() == 1) {
            unsigned char key = TStdio::ReadByte();
            if (key != 0) {
                keys_.Feed(key, send, show);
                continue;
            }
            for (char byte : TerminalSequence(TStdio::ReadByte()))
                keys_.Feed(static_cast<unsigned char>(byte), send, show);
        }
        if (!show.empty())
            SendBytes(reinterpret_cast<unsigned char *>(show.data()), static_cast<unsigned short>(show.size()));
        send.copy(reinterpret_cast<char *>(destination), send.size());
        return static_cast<unsigned short>(send.size());
    }

    unsigned short Carrier() override { return keys_.Quit() ? 0 : 1; }

private:
    RawKeys raw_;
    KeyFilter keys_;
};

template <class Link>
class Console : public Endpoint {
public:
    template <class... Args>
    explicit Console(Args &&...args) : port_(std::forward<Args>(args)...) {}
    TCom *Port() override { return &port_; }
    std::string Who() const override { return "console"; }

private:
    Link port_;
};

HANDLE Copy(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

// Standard input that is a file (or, under Wine, a pipe of the host) cannot
// be peeked at: a thread copies it into a pipe of ours, which can, and
// closes that pipe at the input's end.
bool RelayInto(HANDLE input, HANDLE &readEnd) {
    HANDLE writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 64 * 1024))
        return false;
    std::thread([input, writeEnd] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got != 0) {
            DWORD written = 0;
            if (!WriteFile(writeEnd, buffer, got, &written, nullptr))
                break;
        }
        CloseHandle(writeEnd);
        CloseHandle(input);
    }).detach();
    return true;
}

} // namespace

Opened OpenConsole(const ConsoleOptions &options) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
        std::fprintf(stderr, "tcomcat: console: type Ctrl+] then q to quit\n");
        return Opened{std::make_unique<Console<ConsoleWindow>>(options), {}};
    }
    HANDLE source = input != nullptr && input != INVALID_HANDLE_VALUE ? Copy(input) : INVALID_HANDLE_VALUE;
    if (source == INVALID_HANDLE_VALUE)
        return Opened{nullptr, "console: standard input is closed and there is no console to read keys from"};
    HANDLE in = INVALID_HANDLE_VALUE;
    if (!RelayInto(source, in)) {
        CloseHandle(source);
        return Opened{nullptr, "console: cannot create a pipe for standard input"};
    }
    HANDLE out = Copy(GetStdHandle(STD_OUTPUT_HANDLE));
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return Opened{nullptr, "console: cannot use standard output"};
    }
    return Opened{std::make_unique<Console<ConsoleStream>>(in, out, false, options), {}};
}

} // namespace tcomcat
