// The few things tcomcat needs from the operating system beyond the library:
// waits on the ports' handles, writes that never wait, starting a program on
// a pipe pair, the signals that end tcomcat, and words for why an endpoint
// would not open. One implementation per target (system_posix.cpp,
// system_win32.cpp), chosen by the build.
#ifndef TCOMCAT_SYSTEM_H
#define TCOMCAT_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tcom/pipe.h"

namespace tcomcat::sys {

// Puts /dev/null on each of the standard descriptors that the caller left
// closed, before anything else is opened: a socket or device that took one
// of their numbers would get our log lines (or be read as our input). A
// closed standard input stays unreadable, as the caller left it.
void KeepStandardDescriptors();

// A handle the bridge waits on: a descriptor on POSIX, a socket or a file
// handle on Windows; kNoWait for a link the system cannot wait on.
constexpr std::intptr_t kNoWait = -1;

struct Watch {
    std::intptr_t handle = kNoWait;
    bool read = false;
    bool write = false;
    // Set by Wait: the handle can act, or has hung up.
    bool ready = false;
};

// Waits until a watched handle can act, Wake is called, or `milliseconds`
// pass. Where the system cannot wait on these handles (Windows: pipes and the
// console), it pauses instead, longer after more `idlePasses`, and marks
// every watch ready.
void Wait(std::vector<Watch> &watches, unsigned idlePasses, unsigned milliseconds);

// A pipe's, device's or console's handle as Wait takes it; kNoWait where the
// system cannot wait on such a handle.
std::intptr_t Waitable(void *handle);

// Ends a Wait at once, from any thread or a signal handler.
void Wake();

// Writes what the file or device `handle` takes without waiting: the count
// taken, or -1 when it takes nothing more ever (the reader has gone).
long WriteSome(void *handle, const unsigned char *data, std::size_t count);
// The same for a connected socket.
long SendSome(std::uint32_t socket, const unsigned char *data, std::size_t count);
// No more bytes go out on `socket`; the peer reads the end of the stream.
void ShutdownSend(std::uint32_t socket);
// A non-blocking socket listening on TCP `port` of `address` (a host name or
// IPv4 address; "" for every local address), queueing every connection the
// system lets it, so a burst of clients is answered rather than dropped.
// `bound` is the address and port it listens on ("127.0.0.1:7000"); 0 when
// none can be made, and `problem` says why.
std::uint32_t ListenOn(const std::string &address, std::uint16_t port, std::string &bound, std::string &problem);
// Keeps `socket` from the programs tcomcat starts (sockets are close-on-exec
// on POSIX already; on Windows they are inherited unless told otherwise).
void KeepFromPrograms(std::uint32_t socket);

// From here on, SIGTERM, SIGINT and SIGHUP (a Ctrl+C or a closed window on
// Windows) end tcomcat through its own way out: Terminating() turns true and
// every Wait ends.
void CatchTermination();
bool Terminating();
// Once everything is put back: ends the process as the signal that came
// would have, so whoever started it sees why; returns when none came.
void EndAsTerminated();

// Creates the pipes of `port` for a program, as TPipe::Initialize does, each
// with room for four of the bridge's passes: a program that echoes what it
// reads must never wait for us to read while we wait for it to read.
bool OpenProgramPipes(TPipe &port);

// Closes a pipe or device handle of a port and marks the field as holding none.
void CloseEnd(void *&handle);

// Whether a serial device that is open on `handle` has gone: unplugged, or
// the other side of a pseudo-terminal closed. A port that holds no device
// (its handle none) has none to lose: gone as well.
bool DeviceGone(void *handle);

// Whether `handle`, opened as a serial port, is a serial device at all (the
// port opens any file by its name).
bool IsSerialDevice(void *handle);

// Why a port's Initialize that just failed failed, in a few words: the
// reason the system left (errno, GetLastError). Taken before anything else
// runs, which could replace it.
std::string FailureReason();

// Why `device`, a name too long to give a port, cannot be opened, in a few
// words.
std::string DeviceProblem(const std::string &device);

// Whether `host` resolves to an IPv4 address.
bool Resolves(const std::string &host);

// A program run by the system's command interpreter with its standard input
// and output on two pipe ends.
class Child {
public:
    using ExitCallback = void (*)(void *context);

    Child();
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Starts `command` on `input` and `output`, the ends meant for it, which
    // are closed here once it holds them. The caller's own ends are never
    // inheritable (OpenProgramPipes makes them so), or the program would hold
    // its own input open. `exited` is called once, on another thread, when the
    // program exits.
    bool Start(const std::string &command, void *&input, void *&output, ExitCallback exited, void *context,
               std::string &error);
    bool Exited() const;
    // The exit status (128 + signal number for a program ended by a signal);
    // meaningful once Exited().
    int Status() const;
    // Waits up to `graceMilliseconds` for the program to exit by itself, then
    // ends it; returns once it has exited, true when it exited by itself.
    bool Finish(unsigned graceMilliseconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tcomcat::sys

#endif
