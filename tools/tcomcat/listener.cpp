#include "listener.h"

namespace tcomcat {

bool Listener::Open(std::uint16_t port) { return listening_.Initialize(port, 0) == 1; }

TCom *Listener::Client() {
    if (client_)
        return client_.get();
    unsigned short socket = listening_.WaitClient();
    if (socket == 0)
        return nullptr;
    // The connection belongs to the client's port from here on: the
    // listening port must not close it a second time.
    listening_.Socket = 0;
    address_ = listening_.ClientAddress;
    auto client = std::make_unique<TTcpip>();
    if (client->Initialize(0, socket) != 1)
        return nullptr;
    client_ = std::move(client);
    return client_.get();
}

void Listener::Drop() { client_.reset(); }

} // namespace tcomcat
