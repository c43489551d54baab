// Reading what arrives at a descriptor (a pseudo-terminal's master, a socket
// or pipe the test holds), with a bound on the wait: POSIX only.
#ifndef TCOM_TESTS_SUPPORT_READ_FD_POSIX_H
#define TCOM_TESTS_SUPPORT_READ_FD_POSIX_H

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

#include "support/bytes.h"

namespace support {

// What arrives within the time, up to n bytes and never more, so that what
// follows stays for the next read. The descriptor may block or not.
inline Bytes ReadFromFd(int fd, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Bytes got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    unsigned char buffer[4096];
    while (got.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::size_t want = n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer;
        ssize_t k = read(fd, buffer, want);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            break;
        got.insert(got.end(), buffer, buffer + k);
    }
    return got;
}

} // namespace support

#endif
