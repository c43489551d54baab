// The console as tcomcat bridges it: keys pass through the escape filter,
// and typing the escape ends the link (Carrier turns 0).
#ifndef TCOMCAT_CONSOLE_KEYS_H
#define TCOMCAT_CONSOLE_KEYS_H

#include "escape.h"
#include "system.h"
#include "tcom/console.h"

namespace tcomcat {

class ConsoleKeys : public TStdio {
public:
    ConsoleKeys();

    unsigned short BytesReady() override;
    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override;
    unsigned short Carrier() override;

private:
    unsigned Take(unsigned char *out);

    EscapeFilter escape_;
    sys::SignalKeys signals_;
};

} // namespace tcomcat

#endif
