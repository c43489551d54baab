// ReadFile, WriteFile, CloseHandle and Sleep over file descriptors: shared by
// serial devices and pipe ends.
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/dcb.h"
#include "platform/posix/handles.h"
#include "platform/posix/lines.h"
#include "platform/posix/streams.h"

namespace platform {

namespace {

ssize_t ReadResuming(int fd, void *buffer, DWORD size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && (errno == EINTR || (WouldBlock(errno) && IsStream(fd) && WaitFor(fd, POLLIN))));
    return got;
}

// The serial line whose last read on this thread found nothing within its
// wait for a first byte. A port waiting for input reads it again and again:
// the next read starts with the wait, one system call a wake. The line table
// says whether the descriptor is still a line.
thread_local int idleLine = -1;

// Waits for a first byte as the line's time-outs say, then reads what came.
// Readable yet nothing to read: the line has hung up (the far side of a
// pseudo-terminal has gone), and no byte will come.
BOOL ReadAfterWait(int fd, DWORD wait, void *buffer, DWORD size, DWORD *read) {
    idleLine = -1;
    ssize_t got = 0;
    if (Poll(fd, POLLIN, wait > 0x7fffffffu ? -1 : static_cast<int>(wait)) > 0 &&
        (got = ReadResuming(fd, buffer, size)) <= 0)
        return FALSE;
    if (got == 0)
        idleLine = fd;
    *read = static_cast<DWORD>(got);
    return TRUE;
}

// A read of no bytes from a pipe or socket, as Windows makes it: it waits
// until a byte is there to be read and leaves it there, and fails at end of
// stream (POSIX's read of none returns at once).
BOOL ReadNothing(int fd) {
    const int ready = Poll(fd, POLLIN, -1);
    return ready > 0 && (ready & POLLIN) != 0 ? TRUE : FALSE;
}

} // namespace

// A read from a pipe or socket waits for at least one byte, as on Windows,
// even on a descriptor someone made non-blocking, and fails at end of stream:
// the writer has gone. A serial line's read returns at once (VMIN and VTIME
// at 0) and, when nothing has come and its time-outs say so, waits here for a
// first byte: an empty read is no failure. The line and stream checks cost a
// lookup and a system call, so only the rare answers (nothing read) pay.
BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read, OVERLAPPED *) {
    *read = 0;
    const int fd = FdOf(file);
    if (size == 0 && IsStream(fd))
        return ReadNothing(fd);
    if (size != 0 && idleLine == fd) {
        if (const Line *line = FindLine(fd))
            return ReadAfterWait(fd, FirstByteWait(line->timeouts), buffer, size, read);
    }
    ssize_t got = ReadResuming(fd, buffer, size);
    if (got == 0 && size != 0) {
        if (const Line *line = FindLine(fd)) {
            if (const DWORD wait = FirstByteWait(line->timeouts))
                return ReadAfterWait(fd, wait, buffer, size, read);
        } else if (IsStream(fd)) {
            return FALSE;
        }
    }
    if (got < 0)
        return FALSE;
    *read = static_cast<DWORD>(got);
    return TRUE;
}

// Only pipes and sockets can raise SIGPIPE, and keeping it from the process
// costs two more system calls per write, so only they pay for it.
BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, OVERLAPPED *) {
    *written = 0;
    const int fd = FdOf(file);
    ssize_t put;
    if (WriteNeedsSigpipeGuard(fd)) {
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
