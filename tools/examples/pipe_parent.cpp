// tools/examples/pipe_parent.cpp: starts a child on a pipe pair, sends it a
// line and prints what comes back (POSIX; on Windows the child is started
// with CreateProcessA and bInheritHandles TRUE, and the ends closed with
// CloseHandle).
#include <cstdint>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <tcom.h>

extern char **environ;

static std::string Number(void *handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

// Closes our copy of a peer end; gives the value that says no handle is held.
// By value: the port's fields are packed, so no reference may bind to one.
static void *CloseEnd(void *handle) {
    close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)));
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(-1));
}

// Starts the child with the peer ends' numbers on its command line, then
// closes our copies of them: the child's exit is then our end of stream.
static pid_t StartChild(TPipe &port, std::string program) {
    std::string read = Number(port.PeerReadHandle), write = Number(port.PeerWriteHandle);
    char *args[] = {program.data(), read.data(), write.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0)
        return -1;
    port.PeerReadHandle = CloseEnd(port.PeerReadHandle);
    port.PeerWriteHandle = CloseEnd(port.PeerWriteHandle);
    return pid;
}

int main(int argc, char **argv) {
    pid_t pid;
    unsigned short got;
    {
        TPipe port;
        if (!port.Initialize())
            return 1;
        pid = StartChild(port, argc > 1 ? argv[1] : "./tcom-pipe-child");
        if (pid < 0)
            return 1;
        unsigned char hello[] = "hello\n";
        port.SendBytes(hello, sizeof hello - 1);
        unsigned char reply[64];
        got = port.ReadBytes(reply, sizeof reply);   // waits; 0 once the child has gone
        std::fwrite(reply, 1, got, stdout);
    }   // destroying the port closes its ends: the child's input ends
    int status = 0;
    waitpid(pid, &status, 0);
    return got != 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
