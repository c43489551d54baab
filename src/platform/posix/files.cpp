// ReadFile, WriteFile, CloseHandle and Sleep over file descriptors: shared by
// serial devices and pipe ends.
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "platform/posix/lines.h"
#include "platform/posix/streams.h"

namespace platform {

// A read from a pipe or socket waits for at least one byte, as on Windows,
// even on a descriptor someone made non-blocking, and fails at end of stream:
// the writer has gone. A terminal's empty read (VMIN and VTIME at 0) is no
// failure. The stream checks cost a system call, so only the rare answers
// (nothing read) pay for them.
BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read, OVERLAPPED *) {
    *read = 0;
    const int fd = FdOf(file);
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && (errno == EINTR || (WouldBlock(errno) && IsStream(fd) && WaitFor(fd, POLLIN))));
    if (got < 0 || (got == 0 && size != 0 && IsStream(fd)))
        return FALSE;
    *read = static_cast<DWORD>(got);
    return TRUE;
}

// Only pipes and sockets can raise SIGPIPE, and keeping it from the process
// costs two more system calls per write, so only they pay for it; an fstat
// tells them apart. A table of the descriptors we made would save the fstat
// but could go stale when an application closes a descriptor itself and the
// number comes back as a pipe, and then a SIGPIPE would end the process.
BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, OVERLAPPED *) {
    *written = 0;
    const int fd = FdOf(file);
    ssize_t put;
    if (IsStream(fd)) {
        put = WriteStream(fd, buffer, size);
    } else {
        do {
            put = ::write(fd, buffer, size);
        } while (put < 0 && errno == EINTR);
    }
    if (put < 0)
        return FALSE;
    *written = static_cast<DWORD>(put);
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    int fd = FdOf(object);
    // A serial device is put back as it was found, while we still hold it.
    ReleaseLine(fd);
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(fd) == 0 ? TRUE : FALSE;
}

void Sleep(DWORD milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace platform
