#include "listener.h"

#include "system.h"

namespace tcomcat {

namespace {

constexpr char kBusy[] = "tcomcat: busy, serving another client\r\n";

} // namespace

bool Listener::Open(const std::string &address, std::uint16_t port, std::string &problem) {
    std::uint32_t socket = sys::ListenOn(address, port, bound_, problem);
    if (socket == 0)
        return false;
    sys::KeepFromPrograms(socket);
    listening_.ListenSocket = socket;
    return true;
}

TCom *Listener::Client() {
    if (client_)
        return client_.get();
    unsigned short socket = listening_.WaitClient();
    if (socket == 0)
        return nullptr;
    // The connection belongs to the client's port from here on: the
    // listening port must not close it a second time.
    listening_.Socket = 0;
    sys::KeepFromPrograms(socket);
    address_ = listening_.ClientAddress;
    auto client = std::make_unique<TTcpip>();
    if (client->Initialize(0, socket) != 1)
        return nullptr;
    client_ = std::move(client);
    return client_.get();
}

void Listener::Drop() { client_.reset(); }

void Listener::Refuse() {
    while (unsigned short socket = listening_.WaitClient()) {
        listening_.Socket = 0;
        TTcpip newcomer;
        newcomer.Initialize(0, socket);
        // A fresh connection has room for one short line.
        sys::SendSome(socket, reinterpret_cast<const unsigned char *>(kBusy), sizeof kBusy - 1);
        sys::ShutdownSend(socket);
        // A connection closed with bytes of the peer's unread is reset, and
        // the reset could overtake the line: what it sent already goes.
        unsigned char discard[256];
        while (newcomer.BytesReady() == 1 && newcomer.ReadBytes(discard, sizeof discard) != 0) {
        }
    }
}

} // namespace tcomcat
