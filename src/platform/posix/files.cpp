// ReadFile, WriteFile, CloseHandle and Sleep over file descriptors: shared by
// serial devices and pipe ends.
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "platform/posix/lines.h"

namespace platform {

BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read, OVERLAPPED *) {
    *read = 0;
    ssize_t got;
    do {
        got = ::read(FdOf(file), buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return FALSE;
    *read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, OVERLAPPED *) {
    *written = 0;
    ssize_t put;
    do {
        put = ::write(FdOf(file), buffer, size);
    } while (put < 0 && errno == EINTR);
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
