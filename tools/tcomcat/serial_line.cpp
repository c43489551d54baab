/*
 * Opens a device by filling in the port's fields before Initialize and applying the line settings
 * after, and derives carrier from the device's presence.
 */
#include "serial_line.h"

#include <cstring>

#include "system.h"

namespace tcomcat {

bool SerialLine::Open(const std::string &device, const LineState &settings, std::string &untaken) {
    // PortName holds up to 16 bytes and need not be terminated.
    std::memset(PortName, 0, sizeof PortName);
    std::memcpy(PortName, device.data(), device.size() < sizeof PortName ? device.size() : sizeof PortName);
    BaudRate = settings.baud;
    Save(device);
    if (Initialize() != 1)
        return false;
    // A setting the device refuses does not fail the open; `untaken` reports it.
    untaken = Apply(settings);
    return true;
}

unsigned short SerialLine::Carrier() { return tcom::AbortRaised(*this) || sys::DeviceGone(Handle) ? 0 : 1; }

} // namespace tcomcat
