/*
 * Turns a parsed request into an open port wrapped in an Endpoint. OpenEndpoint picks an opener by
 * kind; the openers here build the endpoint on the heap first, open the port inside it, and return
 * either the endpoint or a one-line error, in which case the half-built endpoint is destroyed on
 * the way out. Serial lines, TCP connections and child programs each hold one port for life, while
 * a listening endpoint lends out the port of its current client.
 */
#include "endpoint.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "child_pipe.h"
#include "console.h"
#include "listener.h"
#include "serial_line.h"
#include "system.h"

namespace tcomcat {

namespace {

// An endpoint that is one port for its whole life.
template <class Link>
class Fixed : public Endpoint {
public:
    explicit Fixed(std::string who) : who_(std::move(who)) {}
    TCom *Port() override { return &port_; }
    std::string Who() const override { return who_; }
    Link &Own() { return port_; }

private:
    // Held by value, so the pointer Port gives out dies with the endpoint.
    Link port_;
    std::string who_;
};

// Port follows the listener's client, so its answer can change between calls; Release drops the
// client and leaves the listener in place for the next one.
class Server : public Endpoint {
public:
    bool Open(const EndpointRequest &request, std::string &problem) {
        return listener_.Open(request.host, request.port, problem);
    }
    TCom *Port() override { return listener_.Client(); }
    bool Serves() const override { return true; }
    void Release() override { listener_.Drop(); }
    Listener *Listening() override { return &listener_; }
    std::string Who() const override {
        return listener_.HasClient() ? "client " + listener_.ClientAddress() : "tcp-listen:" + listener_.Bound();
    }

private:
    Listener listener_;
};

std::string Describe(const EndpointRequest &request) {
    switch (request.kind) {
    case Kind::Serial: return "serial:" + request.device;
    case Kind::Tcp: return "tcp:" + request.host + ":" + std::to_string(request.port);
    case Kind::TcpListen:
        return "tcp-listen:" + (request.host.empty() ? "" : request.host + ":") + std::to_string(request.port);
    case Kind::Exec: return "exec:" + request.command;
    case Kind::Console: return "console";
    }
    return "?";
}

Opened Failed(std::string error) { return Opened{nullptr, std::move(error)}; }

Opened OpenSerial(const EndpointRequest &request) {
    // A name longer than the port holds (/dev/serial/by-id/...) is opened by
    // the name of the device it stands for.
    std::string device = request.device;
    // Built before a short name replaces the device, so the log shows what was asked for and then,
    // in brackets, what was opened: serial:/dev/serial/by-id/x (/dev/ttyUSB0).
    std::string who = Describe(request);
    if (device.size() > sizeof(TSerial::PortName)) {
        device = SerialLine::ShortName(request.device);
        if (device.empty())
            return Failed("cannot open serial device " + request.device + ": " + sys::DeviceProblem(request.device) +
                          " (the name is longer than 16 characters, and names no device with a shorter one)");
        who += " (" + device + ")";
    }
    auto endpoint = std::make_unique<Fixed<SerialLine>>(who);
    std::string untaken;
    if (!endpoint->Own().Open(device, request.line, untaken)) {
        std::string reason = sys::FailureReason();
        return Failed("cannot open serial device " + request.device + ": " + reason);
    }
    // Needs the open handle, so it can only come after Open; returning here destroys the endpoint
    // and its port with it.
    if (!sys::IsSerialDevice(endpoint->Own().Handle))
        return Failed(request.device + " is not a serial device");
    // Settings the device refused do not stop the opening: the port is used as it is, with a
    // warning.
    if (!untaken.empty())
        std::fprintf(stderr, "tcomcat: %s: the device did not take %s\n", who.c_str(), untaken.c_str());
    return Opened{std::move(endpoint), {}};
}

// "10 s", "2.5 s".
std::string Seconds(unsigned milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (unsigned rest = milliseconds % 1000; rest != 0) {
        // Adding 1000 and cutting off the leading 1 keeps the zeros in front: for 2050 ms the rest
        // 50 becomes 1050, then 050, then 05 once trailing zeros go, giving 2.05 s. The rest is
        // not 0 here, so there is a digit to stop at.
        std::string fraction = std::to_string(1000 + rest).substr(1);
        text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return text + " s";
}

// ConnectServer waits as long as the system lets a connect take (minutes for
// a host that never answers): Abort, set from a thread of our own, ends it
// once `milliseconds` have passed or a signal asks tcomcat to end. True when
// it was cut short.
bool ConnectWithin(TTcpip &port, std::string host, std::uint16_t number, unsigned milliseconds, bool &connected) {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool cut = false;
    std::thread timer([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::unique_lock<std::mutex> held(lock);
        // Waits in steps of 50 ms since a signal does not notify the variable; the flag has to be
        // polled.
        while (!done && !sys::Terminating() && std::chrono::steady_clock::now() < deadline)
            changed.wait_for(held, std::chrono::milliseconds(50));
        // Decided under the lock: once done is set, no abort is raised for a connect that has
        // already returned.
        if (!done) {
            cut = true;
            tcom::RaiseAbort(port);
        }
    });
    connected = port.ConnectServer(host.data(), number) == 1;
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    changed.notify_one();
    // The join comes before ClearAbort, or a late abort could stay set on a connected port; it
    // also lets cut be read without the lock.
    timer.join();
    tcom::ClearAbort(port);
    // A connect that succeeds just as the time runs out still counts as connected.
    return cut && !connected;
}

Opened OpenTcp(const EndpointRequest &request) {
    auto endpoint = std::make_unique<Fixed<TTcpip>>(Describe(request));
    std::string host = request.host;
    bool connected = false;
    if (ConnectWithin(endpoint->Own(), host, request.port, request.connectMilliseconds, connected))
        return Failed("cannot connect to " + host + ":" + std::to_string(request.port) + ": no answer within " +
                      Seconds(request.connectMilliseconds) + " (--connect-timeout)");
    if (connected)
        return Opened{std::move(endpoint), {}};
    // The port tells only that it failed; find out which of the usual
    // reasons holds. A text that begins with a digit is read as an address.
    bool numeric = host[0] >= '0' && host[0] <= '9';
    if (!numeric && !sys::Resolves(host))
        return Failed("cannot resolve host name '" + host + "'");
    return Failed("cannot connect to " + host + ":" + std::to_string(request.port) +
                  ": connection refused or host unreachable");
}

Opened OpenListener(const EndpointRequest &request) {
    auto endpoint = std::make_unique<Server>();
    std::string problem;
    if (!endpoint->Open(request, problem))
        return Failed("cannot listen on TCP port " + std::to_string(request.port) +
                      (request.host.empty() ? "" : " of " + request.host) + ": " + problem);
    return Opened{std::move(endpoint), {}};
}

Opened OpenProgram(const EndpointRequest &request) {
    auto endpoint = std::make_unique<Fixed<ChildPipe>>(Describe(request));
    std::string error;
    if (!endpoint->Own().Start(request.command, error))
        return Failed(error);
    return Opened{std::move(endpoint), {}};
}

} // namespace

Opened OpenEndpoint(const EndpointRequest &request) {
    switch (request.kind) {
    case Kind::Serial: return OpenSerial(request);
    case Kind::Tcp: return OpenTcp(request);
    case Kind::TcpListen: return OpenListener(request);
    case Kind::Exec: return OpenProgram(request);
    case Kind::Console: return OpenConsole(request.console);
    }
    // Reached only for a value outside the enum: every kind returns above.
    return Failed("unknown endpoint");
}

} // namespace tcomcat
