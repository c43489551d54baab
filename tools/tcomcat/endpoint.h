// The endpoint factory: turns what a command line asked for into open ports.
// Everything that differs between the kinds of link stays behind Endpoint.
#ifndef TCOMCAT_ENDPOINT_H
#define TCOMCAT_ENDPOINT_H

#include <memory>
#include <string>

#include "endpoint_text.h"
#include "tcom/com.h"

namespace tcomcat {

class Listener;

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // The port to bridge now; nullptr while a listener waits for a client.
    // Never waits.
    virtual TCom *Port() = 0;
    // Whether the end of its port is only the end of one client, after which
    // it serves the next.
    virtual bool Serves() const { return false; }
    // The current client has gone.
    virtual void Release() {}
    // The listener of a side that Serves.
    virtual Listener *Listening() { return nullptr; }
    // Who is on the port now, for the log.
    virtual std::string Who() const = 0;
};

struct Opened {
    std::unique_ptr<Endpoint> endpoint;
    // When endpoint is null: why, in one line.
    std::string error;
};

Opened OpenEndpoint(const EndpointRequest &request);

} // namespace tcomcat

#endif
