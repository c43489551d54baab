#include "serial_line.h"

#include "system.h"

namespace tcomcat {

unsigned short SerialLine::Carrier() {
    if (Handle == reinterpret_cast<void *>(static_cast<std::intptr_t>(-1)) || tcom::AbortRaised(*this))
        return 0;
    return sys::DeviceGone(Handle) ? 0 : 1;
}

} // namespace tcomcat
