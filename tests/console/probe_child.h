// The console probe (console_probe.cpp) run as a child process, on a new
// pseudo-terminal that is its controlling terminal, or with no terminal at
// all. Its standard input is /dev/null, so every key it gets came through
// the terminal.
#ifndef TCOM_TESTS_CONSOLE_PROBE_CHILD_H
#define TCOM_TESTS_CONSOLE_PROBE_CHILD_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace console_test {

enum class Output { Terminal, Pipe, File };

class ProbeChild {
public:
    explicit ProbeChild(const std::vector<std::string> &commands, Output output = Output::Terminal,
                        bool withTerminal = true);
    ~ProbeChild();
    ProbeChild(const ProbeChild &) = delete;
    ProbeChild &operator=(const ProbeChild &) = delete;

    // The probe's next report line; empty once it stops reporting.
    std::string Next();
    // True when the probe reports nothing for `ms`.
    bool Quiet(int ms);
    // Bytes the person at the terminal types.
    void Type(const std::string &keys);
    // Lets the probe past its next `w`.
    void Go();

    // Wait (up to 10 s) until the probe has switched the terminal to key-by-key
    // input, and until a read of it waits with signals off.
    bool WaitUntilAttached();
    bool WaitUntilReading();
    bool WaitForSettings(const std::function<bool(const termios &)> &wanted);

    // What the terminal shows, read until nothing more comes for `quietMs`.
    std::string Screen(int quietMs = 300);
    // What the terminal shows, read until it holds `size` bytes (up to 10 s).
    std::string ScreenOf(std::size_t size);
    // What reached the pipe or file so far.
    std::string Written();
    // Closes the pipe's reading end, as `| head` does once it has its lines.
    void StopReading();

    termios Settings() const;
    const termios &Before() const { return before_; }
    // Resets the terminal, as a shell does while the probe is stopped.
    void SetSettings(const termios &settings);

    pid_t Pid() const { return pid_; }
    // The probe's wait status once it has ended (up to 10 s), or -1. A probe
    // not waited for is killed when the object goes.
    int Wait();

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int report_ = -1;
    int go_ = -1;
    int written_ = -1;
    std::string filePath_;
    std::string reports_;
    std::string piped_;
    termios before_{};
    int status_ = -1;
};

// The terminal settings a user would notice changed.
bool SameSettings(const termios &a, const termios &b);

} // namespace console_test

#endif
