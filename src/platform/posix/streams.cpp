#include "platform/posix/streams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

bool Pending(int signal) {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

// Takes the SIGPIPE our own write raised off the thread, without waiting.
void ConsumeSigpipe(const sigset_t &sigpipe) {
    const timespec now{0, 0};
    while (sigtimedwait(&sigpipe, nullptr, &now) < 0 && errno == EINTR) {
    }
}

ssize_t WriteResuming(int fd, const void *buffer, std::size_t size) {
    ssize_t put;
    do {
        put = ::write(fd, buffer, size);
    } while (put < 0 && (errno == EINTR || (WouldBlock(errno) && WaitFor(fd, POLLOUT))));
    return put;
}

// pwritev2's RWF_NOSIGNAL (Linux, newer than the system headers here): a
// write into a pipe or socket whose reader has gone fails with EPIPE and
// raises no SIGPIPE, in the one system call, where the signal mask costs two
// more around each write. A kernel that does not know the flag refuses it
// (EOPNOTSUPP) before it writes anything, and from then on the process keeps
// SIGPIPE off with the mask instead.
constexpr int kNoSignal = 0x00000100;
std::atomic<bool> noSignalRefused{false};

ssize_t WriteWithoutSignal(int fd, const void *buffer, std::size_t size) {
    iovec piece{const_cast<void *>(buffer), size};
    ssize_t put;
    do {
        put = ::pwritev2(fd, &piece, 1, -1, kNoSignal);
    } while (put < 0 && (errno == EINTR || (WouldBlock(errno) && WaitFor(fd, POLLOUT))));
    return put;
}

// One bit per descriptor number, for the numbers a process commonly uses;
// descriptors beyond are asked about at each write. A fixed table: writing
// never allocates.
constexpr int kRemembered = 4096;
std::atomic<std::uint64_t> streams[kRemembered / 64];

bool Remembered(int fd) {
    return fd >= 0 && fd < kRemembered &&
           (streams[fd / 64].load(std::memory_order_relaxed) & (std::uint64_t{1} << (fd % 64))) != 0;
}

} // namespace

void RememberStream(int fd) {
    if (fd >= 0 && fd < kRemembered)
        streams[fd / 64].fetch_or(std::uint64_t{1} << (fd % 64), std::memory_order_relaxed);
}

bool WriteNeedsSigpipeGuard(int fd) {
    if (Remembered(fd))
        return true;
    if (!IsStream(fd))
        return false;
    RememberStream(fd);
    return true;
}

bool IsStream(int fd) {
    struct stat about;
    return fstat(fd, &about) == 0 && (S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode));
}

int Poll(int fd, short events, int milliseconds) {
    pollfd watched{fd, events, 0};
    int ready;
    do {
        ready = poll(&watched, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? -1 : watched.revents;
}

ssize_t WriteStream(int fd, const void *buffer, std::size_t size) {
    if (!noSignalRefused.load(std::memory_order_relaxed)) {
        ssize_t put = WriteWithoutSignal(fd, buffer, size);
        if (put >= 0 || errno != EOPNOTSUPP)
            return put;
        noSignalRefused.store(true, std::memory_order_relaxed);
    }
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    // A thread that already blocks SIGPIPE may have one pending that is not
    // ours; one that did not block it cannot (it would have been delivered).
    const bool wasBlocked = sigismember(&previous, SIGPIPE) == 1;
    const bool wasPending = wasBlocked && Pending(SIGPIPE);

    ssize_t put = WriteResuming(fd, buffer, size);
    const int error = errno;
    if (put < 0 && error == EPIPE && !wasPending)
        ConsumeSigpipe(sigpipe);
    if (!wasBlocked)
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return put;
}

} // namespace platform
