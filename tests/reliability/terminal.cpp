/*
 * Makes a pseudo-terminal whose master side the object owns, and gives the port the other side as
 * a name to open.
 */
#include "terminal.h"

#include <cstring>
#include <pty.h>
#include <unistd.h>

namespace reliability {

Terminal::Terminal() {
    int slave = -1;
    if (openpty(&master_, &slave, name_, nullptr, nullptr) != 0) {
        master_ = -1;
        return;
    }
    // The port opens the terminal side itself, by name.
    close(slave);
    // A name that does not fit PortName with its terminator gives up the terminal: Made is then
    // false and Open copies nothing.
    if (std::strlen(name_) >= sizeof TSerial::PortName)
        CloseMaster();
}

Terminal::~Terminal() { CloseMaster(); }

bool Terminal::Open(TSerial &port) const {
    if (master_ < 0)
        return false;
    std::memcpy(port.PortName, name_, std::strlen(name_) + 1);
    return port.Initialize() == 1;
}

void Terminal::CloseMaster() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

} // namespace reliability
