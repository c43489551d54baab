/*
 * Puts tcom's ports and a libserialport port onto benchmark links, ending the program if one
 * cannot be opened. Ownership of each descriptor or handle moves to the port that will close it.
 */
#include "ports.h"

#include <fcntl.h>
#include <libserialport.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "modem_lines.h"

namespace bench {

void Adopt(TTcpip &port, Fd socket) {
    int fd = socket.Release();
    // Initialize takes the descriptor as an unsigned short: 65540 would arrive as 4, another
    // descriptor altogether.
    if (fd <= 0 || fd > 0xffff || port.Initialize(0, static_cast<unsigned short>(fd)) != 1)
        Fail("TTcpip::Initialize");
}

void Connect(TTcpip &near, TTcpip &far) {
    TcpPair pair = MakeTcpPair();
    Adopt(near, std::move(pair.a));
    Adopt(far, std::move(pair.b));
}

void Join(TPipe &creator, TPipe &joiner) {
    if (creator.Initialize() != 1)
        Fail("TPipe::Initialize");
    joiner.ConnectServer(creator.PeerReadHandle, creator.PeerWriteHandle);
    // The joiner closes these now; the creator must not close them again.
    creator.PeerReadHandle = reinterpret_cast<void *>(-1);
    creator.PeerWriteHandle = reinterpret_cast<void *>(-1);
}

void Open(TSerial &port, const std::string &name) {
    if (name.size() > sizeof port.PortName)
        Fail("terminal name too long for PortName");
    // Clearing the field first leaves no rest of a longer, earlier name behind a shorter one.
    std::memset(port.PortName, 0, sizeof port.PortName);
    std::memcpy(port.PortName, name.data(), name.size());
    if (port.Initialize() != 1)
        Fail("TSerial::Initialize");
}

SerialportOnPty::SerialportOnPty() {
    if (sp_get_port_by_name("/dev/ptmx", &port_) != SP_OK)
        Fail("sp_get_port_by_name");
    sp_return opened;
    {
        // Lives only for the opening, so later requests reach the system unaltered.
        AnswerModemLines answer;
        opened = sp_open(port_, SP_MODE_READ_WRITE);
    }
    int master = -1;
    if (opened != SP_OK || sp_get_port_handle(port_, &master) != SP_OK)
        Fail("sp_open");
    // The slave cannot be opened until it is unlocked, so both calls precede OpenRawTerminal.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0)
        Fail("unlockpt");
    slave_ = OpenRawTerminal(::ptsname(master));
}

SerialportOnPty::~SerialportOnPty() {
    sp_close(port_);
    sp_free_port(port_);
}

} // namespace bench
