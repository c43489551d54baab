// The socket calls ports.cpp is written over, one file per target
// (ports_posix.cpp, ports_win32.cpp), and the tests that need a bare socket
// of their own bind it here. A socket is held as a std::intptr_t, -1 for
// none.
#ifndef TCOM_TESTS_SUPPORT_PORTS_TARGET_H
#define TCOM_TESTS_SUPPORT_PORTS_TARGET_H

#include <cstdint>

namespace support {

// A socket bound to 127.0.0.1 on a port the system picks, and that port in
// `number`; -1 on failure.
std::intptr_t BoundSocket(unsigned short &number);

// The port a bound socket holds; 0 when it cannot be read.
unsigned short PortOf(std::intptr_t socket);

void CloseSocket(std::intptr_t socket);

} // namespace support

#endif
