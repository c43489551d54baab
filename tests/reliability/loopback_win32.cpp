#include "loopback.h"

#include <thread>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

namespace reliability {
namespace {

SOCKET SocketOf(std::uint32_t field) { return static_cast<SOCKET>(field); }

} // namespace

// A socket is a handle: a second handle to it, not inheritable, is a second
// socket of the same connection.
bool AdoptDuplicate(const TTcpip &port, TTcpip &copy) {
    HANDLE self = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(self, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::uint32_t{port.Socket})), self,
                         &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(duplicate);
    if (value == 0 || value > 0xffff) {
        CloseHandle(duplicate);
        return false;
    }
    return copy.Initialize(0, static_cast<unsigned short>(value)) == 1;
}

void WaitReadable(const TTcpip &port, std::chrono::milliseconds limit) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(SocketOf(port.Socket), &readable);
    timeval wait{0, static_cast<long>(limit.count() * 1000)};
    select(0, &readable, nullptr, nullptr, &wait);
}

void FillUp(TcpPair &pair) {
    SOCKET s = SocketOf(pair.client.Socket);
    int small = 4096;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&small), sizeof small);
    setsockopt(SocketOf(pair.server.Socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&small),
               sizeof small);
    std::vector<char> block(65536);
    // The port's socket does not block: a send that finds no room fails.
    for (bool took = true; took;) {
        took = false;
        while (send(s, block.data(), static_cast<int>(block.size()), 0) > 0)
            took = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace reliability
