#include "loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reliability {

bool AdoptDuplicate(const TTcpip &port, TTcpip &copy) {
    int fd = fcntl(FdOf(port), F_DUPFD_CLOEXEC, 1);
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

void FillUp(TcpPair &pair) {
    int fd = FdOf(pair.client);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(FdOf(pair.server), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<char> block(65536);
    for (bool took = true; took;) {
        took = false;
        while (send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
            took = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace reliability
