/*
 * Gives a second port its own descriptor for a connection, and waits in poll for input.
 */
#include "loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace reliability {

bool AdoptDuplicate(const TTcpip &port, TTcpip &copy) {
    int fd = fcntl(FdOf(port), F_DUPFD_CLOEXEC, 1);
    // Initialize takes an unsigned short: 65536 would wrap to 0, so it is closed.
    if (fd <= 0 || fd > 0xffff) {
        if (fd > 0)
            close(fd);
        return false;
    }
    return copy.Initialize(0, static_cast<unsigned short>(fd)) == 1;
}

void WaitReadable(const TTcpip &port, std::chrono::milliseconds limit) {
    pollfd p{FdOf(port), POLLIN, 0};
    poll(&p, 1, static_cast<int>(limit.count()));
}

} // namespace reliability
