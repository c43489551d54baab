#include "loopback.h"

#include <thread>

namespace reliability {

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

bool TcpPair::Open() {
    TTcpip listener;
    unsigned short port = Listen(listener);
    char host[] = "127.0.0.1";
    return port != 0 && client.ConnectServer(host, port) == 1 && Serve(listener, server);
}

} // namespace reliability
