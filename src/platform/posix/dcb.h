// The DCB and COMMTIMEOUTS as termios: the translation alone, with no
// device, so that every setting can be checked both ways.
#ifndef TCOM_PLATFORM_POSIX_DCB_H
#define TCOM_PLATFORM_POSIX_DCB_H

#include <termios.h>

#include "platform/posix/api.h"

namespace platform {

// Whether a serial line can carry the DCB, as the hardware allows it: 5 to 8
// data bits; parity none, odd, even, mark or space; 1.5 stop bits only with 5
// data bits and 2 only with 6 to 8; no zero speed (on POSIX that hangs the
// line up); DTR and RTS switched on or off (POSIX has no handshaking on them).
bool Representable(const DCB &dcb);

// `line` with the DCB's framing, CTS output flow control, parity checking and
// XON/XOFF applied; the speed is set apart, as any number.
termios SettingsFor(termios line, const DCB &dcb);

// The bits of c_cflag that SettingsFor sets.
constexpr tcflag_t kFraming = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// Fills in the members of dcb that termios holds; leaves the others.
void ReadSettings(const termios &line, DCB &dcb);

// VMIN and VTIME for the read time-outs, as near as tenths of a second go.
void ReadTiming(const COMMTIMEOUTS &timeouts, cc_t *vmin, cc_t *vtime);
// How long, in milliseconds, a read that finds nothing waits for a first
// byte under these time-outs (0: it returns at once, or VMIN waits).
DWORD FirstByteWait(const COMMTIMEOUTS &timeouts);

} // namespace platform

#endif
