#include "loopback.h"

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

} // namespace reliability
