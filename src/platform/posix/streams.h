// Reads and writes on pipes and sockets, the descriptors whose reader or
// writer can go away: ReadFile and WriteFile follow these rules for them.
#ifndef TCOM_PLATFORM_POSIX_STREAMS_H
#define TCOM_PLATFORM_POSIX_STREAMS_H

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

namespace platform {

// A pipe or a socket, as opposed to a terminal, device or file.
bool IsStream(int fd);

// Whether a write on `fd` must keep SIGPIPE from the process: true for a pipe
// or socket. Descriptors are remembered once known to be streams (CreatePipe
// marks the ends it makes; the first write on another one asks fstat), so a
// pipe's writes pay no fstat each. A remembered number stays remembered: if
// the application closes it and the number comes back as a device, that
// device's writes only keep SIGPIPE off needlessly. The other way round
// cannot happen, since a number not remembered is always asked about.
bool WriteNeedsSigpipeGuard(int fd);
void RememberStream(int fd);

inline bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The events of `fd` among `events` (POLLIN, POLLOUT) and the hang-ups poll
// always reports, waiting at most `milliseconds` (-1: until one comes); 0 when
// none came, -1 when the poll itself fails. Resumes after EINTR.
int Poll(int fd, short events, int milliseconds);

// Waits until `fd` is ready for `events`; false when the wait itself fails.
inline bool WaitFor(int fd, short events) { return Poll(fd, events, -1) > 0; }

// One write that never raises SIGPIPE in the process: a write that asks the
// kernel for none, where the kernel can (RWF_NOSIGNAL); elsewhere SIGPIPE is
// blocked on the calling thread around the write, and the one a broken pipe
// raised is consumed before the thread's mask is put back. A SIGPIPE that was
// already pending is left for its owner, and no signal disposition is
// touched. Resumes after EINTR and waits for room when the descriptor is
// non-blocking; fails with EPIPE once the reader has gone.
ssize_t WriteStream(int fd, const void *buffer, std::size_t size);

} // namespace platform

#endif
