// A serial port's name, as an application sets it before Initialize.
#ifndef TCOM_TESTS_SUPPORT_PORT_NAME_H
#define TCOM_TESTS_SUPPORT_PORT_NAME_H

#include <algorithm>
#include <cstring>
#include <string>

#include "tcom.h"

namespace support {

// Names `name` in the port, the rest of PortName zero; a name of 16 bytes or
// more fills PortName with its first 16 and no terminator.
inline void NamePort(TSerial &port, const std::string &name) {
    std::memset(port.PortName, 0, sizeof port.PortName);
    std::memcpy(port.PortName, name.data(), std::min(name.size(), sizeof port.PortName));
}

} // namespace support

#endif
