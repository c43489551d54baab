// tcom ports and peer-library ports set up over the benchmark's links.
#ifndef TCOM_BENCH_PORTS_H
#define TCOM_BENCH_PORTS_H

#include <string>

#include "links.h"
#include "platform/posix/handles.h"
#include "tcom.h"

struct sp_port;

namespace bench {

using platform::FdOf;

// The port takes the socket over and closes it.
void Adopt(TTcpip &port, Fd socket);
// Two ports at the ends of a new loopback connection.
void Connect(TTcpip &near, TTcpip &far);
// `joiner` takes over the creator's peer ends, as the other process would.
void Join(TPipe &creator, TPipe &joiner);
void Open(TSerial &port, const std::string &name);

// libserialport opens only devices that the kernel lists as serial ports and
// that have modem lines, which no pseudo-terminal has. It is given the
// master end of a new pseudo-terminal (/dev/ptmx, which the kernel lists),
// its open-time modem-line requests are answered on the device's behalf, and
// the other side of the case works on the slave end.
class SerialportOnPty {
public:
    SerialportOnPty();
    ~SerialportOnPty();
    sp_port *port() const { return port_; }
    int slave() const { return slave_.get(); }

    SerialportOnPty(const SerialportOnPty &) = delete;
    SerialportOnPty &operator=(const SerialportOnPty &) = delete;

private:
    sp_port *port_ = nullptr;
    Fd slave_;
};

} // namespace bench

#endif
