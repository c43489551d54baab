// tcp-listen: a listening port that serves one client at a time.
//
// The listening socket is ours (TTcpip listens on every address, with a
// backlog of one); the listening port takes clients from it. A connection
// that has closed is final for a TTcpip, so each client gets a port of its
// own, which adopts the socket the listening port took. While a
// client is served, whoever else connects is told the port is busy and let go
// at once, rather than held in the queue with no word.
#ifndef TCOMCAT_LISTENER_H
#define TCOMCAT_LISTENER_H

#include <cstdint>
#include <memory>
#include <string>

#include "tcom/tcpip.h"

namespace tcomcat {

class Listener {
public:
    // Listens on `port` of `address` ("" for every local address); false,
    // with `problem` saying why, when it cannot.
    bool Open(const std::string &address, std::uint16_t port, std::string &problem);
    // The address and port listened on ("0.0.0.0:7000").
    const std::string &Bound() const { return bound_; }
    // The client being served; when there is none, takes one that waits.
    // nullptr when no client is there. Never waits.
    TCom *Client();
    // The client has gone: closes its connection.
    void Drop();
    bool HasClient() const { return client_ != nullptr; }
    const std::string &ClientAddress() const { return address_; }
    // Turns away every connection that waits: each reads one line saying
    // the port is busy, then the end of the stream. Never waits.
    void Refuse();
    // The listening socket, for a wait on newcomers.
    std::uint32_t Socket() const { return listening_.ListenSocket; }

private:
    TTcpip listening_;
    std::unique_ptr<TTcpip> client_;
    std::string address_;
    std::string bound_;
};

} // namespace tcomcat

#endif
