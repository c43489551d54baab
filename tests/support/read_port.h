// Reading what a port hands out, with a bound on the wait, for the system
// tests of every transport.
#ifndef TCOM_TESTS_SUPPORT_READ_PORT_H
#define TCOM_TESTS_SUPPORT_READ_PORT_H

#include <chrono>
#include <cstddef>

#include "support/abort_after.h"
#include "support/bytes.h"
#include "tcom.h"

namespace support {

// Everything the port hands out until n bytes came, or the time is up (a
// watchdog sets Abort to end the wait; it is clear again on return).
inline Bytes ReadFromPort(TCom &port, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Bytes got;
    {
        support::AbortAfter watchdog(port, limit);
        unsigned char buffer[4096];
        while (got.size() < n) {
            unsigned short k = port.ReadBytes(buffer, sizeof buffer);
            if (k == 0)
                break;
            got.insert(got.end(), buffer, buffer + k);
        }
    }
    tcom::ClearAbort(port);
    return got;
}

} // namespace support

#endif
