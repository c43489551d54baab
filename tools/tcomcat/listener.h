// tcp-listen: a listening port that serves one client at a time.
//
// A connection that has closed is final for a TTcpip, so each client gets a
// port of its own, which adopts the socket the listening port took.
#ifndef TCOMCAT_LISTENER_H
#define TCOMCAT_LISTENER_H

#include <cstdint>
#include <memory>
#include <string>

#include "tcom/tcpip.h"

namespace tcomcat {

class Listener {
public:
    bool Open(std::uint16_t port);
    // The client being served; when there is none, takes one that waits.
    // nullptr when no client is there. Never waits.
    TCom *Client();
    // The client has gone: closes its connection.
    void Drop();
    bool HasClient() const { return client_ != nullptr; }
    const std::string &ClientAddress() const { return address_; }

private:
    TTcpip listening_;
    std::unique_ptr<TTcpip> client_;
    std::string address_;
};

} // namespace tcomcat

#endif
