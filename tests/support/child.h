// Child processes for the system tests, on either target: a child inherits
// every handle of the test process that is inheritable (on POSIX, every
// descriptor that is not close-on-exec), as an application's child would.
#ifndef TCOM_TESTS_SUPPORT_CHILD_H
#define TCOM_TESTS_SUPPORT_CHILD_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace support {

struct Child {
    std::intptr_t id = -1; // process id or process handle; -1: none
};

// The path of the running test binary.
std::string Self();

// The path of a program built into the same directory as the running test.
std::string ProgramBeside(const std::string &name);

// What a child starts with beside its arguments: its standard input, output
// and error (a null handle: the test's own), and whether it is detached from
// the test's console (on POSIX: in a session of its own, without the test's
// controlling terminal).
struct Startup {
    void *input = nullptr;
    void *output = nullptr;
    void *error = nullptr;
    bool detached = false;
};

// Starts `program` (a path, or a name looked up on PATH) with `arguments`;
// the child's id is -1 when it could not start.
Child Start(const std::string &program, const std::vector<std::string> &arguments, const Startup &startup = {});

// Waits at most `seconds` for the child to end. true, with its exit status
// (128 plus the signal, when a signal ended it), once it has; the child is
// then gone.
bool WaitExit(Child &child, int seconds, int *code);

// Ends a child that is still running, without waiting for it: from any
// thread, while another waits in WaitExit. It exits with 128 plus SIGKILL's
// number (9) on both targets.
void Terminate(const Child &child);

// Ends a child that is still running and waits for it.
void Kill(Child &child);

// Ends the running process after `seconds`, whatever it is doing.
void ExitAfter(unsigned seconds);

// Closes a handle of the test process: a port's peer end once its child holds
// a copy, or an end the test opened itself.
void Close(void *handle);

// A handle of the null device (not a pipe), readable and writable.
void *OpenNullDevice();

// What a port's handle field holds when it holds nothing: the value of
// INVALID_HANDLE_VALUE on both targets.
inline void *NoHandle() { return reinterpret_cast<void *>(static_cast<std::intptr_t>(-1)); }

// A handle travels to the child on its command line as a decimal number.
inline std::string HandleArgument(void *handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

inline void *HandleFromArgument(const char *text) {
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10)));
}

} // namespace support

#endif
