/*
 * Gets test ports from the system over the target's socket calls, with 0 standing for failure.
 */
#include "support/ports.h"

#include "support/ports_target.h"

namespace support {

unsigned short Listen(TTcpip &server) {
    if (server.Initialize(0, 0) != 1)
        return 0;
    return PortOf(std::uint32_t{server.ListenSocket});
}

unsigned short FreePort() {
    // Stays 0 if BoundSocket fails before it reads a port.
    unsigned short number = 0;
    std::intptr_t socket = BoundSocket(number);
    if (socket >= 0)
        CloseSocket(socket);
    return number;
}

RefusingPort::RefusingPort() { socket_ = BoundSocket(number_); }

RefusingPort::~RefusingPort() {
    if (socket_ >= 0)
        CloseSocket(socket_);
}

} // namespace support
