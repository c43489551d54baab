// A serial line as tcomcat bridges it: up for as long as the device is there.
//
// Most USB adapters and every pseudo-terminal have no carrier-detect line, so
// TSerial's Carrier would call such a line down from the start; a bridge
// needs to know when the device goes away instead. Since TSerial's direct
// writes go on after a partial write only while Carrier says 1, this also
// makes them deliver every byte for as long as the device is there.
#ifndef TCOMCAT_SERIAL_LINE_H
#define TCOMCAT_SERIAL_LINE_H

#include "tcom/serial.h"

namespace tcomcat {

class SerialLine : public TSerial {
public:
    unsigned short Carrier() override;
};

} // namespace tcomcat

#endif
