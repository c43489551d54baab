// CreatePipe, PeekNamedPipe and SetHandleInformation: anonymous pipes handed
// to a child process, which inherits exactly the descriptors that are not
// close-on-exec.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/api.h"
#include "platform/posix/handles.h"
#include "platform/posix/streams.h"

namespace platform {

// The size is a hint on Windows too; the system's default serves.
BOOL CreatePipe(HANDLE *readEnd, HANDLE *writeEnd, SECURITY_ATTRIBUTES *security, DWORD) {
    const bool inherit = security != nullptr && security->bInheritHandle;
    int ends[2];
    if (pipe2(ends, inherit ? 0 : O_CLOEXEC) != 0)
        return FALSE;
    RememberStream(ends[0]);
    RememberStream(ends[1]);
    *readEnd = HandleOf(ends[0]);
    *writeEnd = HandleOf(ends[1]);
    return TRUE;
}

// FIONREAD alone cannot tell an empty pipe from one whose writer has gone;
// the hang-up that poll reports can. The poll comes first: a pipe that hung
// up gets no more bytes, so a count of 0 taken after it is final. A socket's
// end of stream polls readable with nothing to read, and fails the same way.
BOOL PeekNamedPipe(HANDLE pipe, void *, DWORD, DWORD *read, DWORD *available, DWORD *leftInMessage) {
    if (read != nullptr)
        *read = 0;
    if (leftInMessage != nullptr)
        *leftInMessage = 0;
    if (available != nullptr)
        *available = 0;
    const int events = Poll(FdOf(pipe), POLLIN, 0);
    int waiting = 0;
    if (events < 0 || (events & POLLNVAL) != 0 || ioctl(FdOf(pipe), FIONREAD, &waiting) != 0)
        return FALSE;
    if (waiting <= 0 && events != 0)
        return FALSE;
    if (available != nullptr)
        *available = static_cast<DWORD>(waiting > 0 ? waiting : 0);
    return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
    const int fd = FdOf(object);
    int descriptorFlags = fcntl(fd, F_GETFD);
    if (descriptorFlags < 0)
        return FALSE;
    if ((mask & HANDLE_FLAG_INHERIT) != 0) {
        if ((flags & HANDLE_FLAG_INHERIT) != 0)
            descriptorFlags &= ~FD_CLOEXEC;
        else
            descriptorFlags |= FD_CLOEXEC;
    }
    return fcntl(fd, F_SETFD, descriptorFlags) == 0 ? TRUE : FALSE;
}

} // namespace platform
