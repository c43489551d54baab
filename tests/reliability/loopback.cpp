#include "loopback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace reliability {

unsigned short Listen(TTcpip &listener) {
    if (listener.Initialize(0, 0) != 1)
        return 0;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(static_cast<int>(std::uint32_t{listener.ListenSocket}), reinterpret_cast<sockaddr *>(&bound),
                    &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

bool Serve(TTcpip &listener, TTcpip &server, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    unsigned short handle;
    while ((handle = listener.WaitClient()) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The connection is the server's now: the listener must not close it too.
    listener.Socket = 0;
    return server.Initialize(0, handle) == 1;
}

bool AdoptDuplicate(const TTcpip &port, TTcpip &copy) {
    int fd = fcntl(FdOf(port), F_DUPFD_CLOEXEC, 1);
    if (fd <= 0 || fd > 0xffff) {
        if (fd > 0)
            close(fd);
        return false;
    }
    return copy.Initialize(0, static_cast<unsigned short>(fd)) == 1;
}

bool TcpPair::Open() {
    TTcpip listener;
    unsigned short port = Listen(listener);
    char host[] = "127.0.0.1";
    return port != 0 && client.ConnectServer(host, port) == 1 && Serve(listener, server);
}

} // namespace reliability
