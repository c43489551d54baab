#include "platform/posix/dcb.h"

namespace platform {
namespace {

tcflag_t SizeFlag(BYTE bits) {
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

BYTE SizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// Mark and space are parity bits that never change: CMSPAR with PARODD
// sends a 1, without it a 0.
tcflag_t ParityFlags(BYTE parity) {
    switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | PARODD | CMSPAR;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
    }
}

BYTE ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0)
        return NOPARITY;
    bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0)
        return odd ? MARKPARITY : SPACEPARITY;
    return odd ? ODDPARITY : EVENPARITY;
}

bool StopBitsFit(const DCB &dcb) {
    switch (dcb.StopBits) {
    case ONESTOPBIT: return true;
    case ONE5STOPBITS: return dcb.ByteSize == 5;
    case TWOSTOPBITS: return dcb.ByteSize != 5;
    default: return false;
    }
}

bool HasTotal(const COMMTIMEOUTS &timeouts) {
    return timeouts.ReadTotalTimeoutMultiplier != 0 || timeouts.ReadTotalTimeoutConstant != 0;
}

cc_t Tenths(DWORD milliseconds) {
    DWORD tenths = milliseconds / 100 + (milliseconds % 100 != 0 ? 1 : 0);
    return static_cast<cc_t>(tenths == 0 ? 1 : tenths > 255 ? 255 : tenths);
}

} // namespace

bool Representable(const DCB &dcb) {
    return dcb.BaudRate != 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
           StopBitsFit(dcb) && dcb.fDtrControl <= DTR_CONTROL_ENABLE && dcb.fRtsControl <= RTS_CONTROL_ENABLE;
}

termios SettingsFor(termios line, const DCB &dcb) {
    line.c_cflag &= ~kFraming;
    line.c_cflag |= SizeFlag(dcb.ByteSize) | ParityFlags(dcb.Parity);
    // With 5 data bits the UART sends 1.5 stop bits for CSTOPB.
    if (dcb.StopBits != ONESTOPBIT)
        line.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow)
        line.c_cflag |= CRTSCTS;
    line.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (dcb.fParity)
        line.c_iflag |= INPCK;
    if (dcb.fOutX)
        line.c_iflag |= IXON;
    if (dcb.fInX)
        line.c_iflag |= IXOFF;
    line.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    line.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    return line;
}

void ReadSettings(const termios &line, DCB &dcb) {
    dcb.fBinary = 1;
    dcb.ByteSize = SizeOf(line.c_cflag);
    dcb.Parity = ParityOf(line.c_cflag);
    if ((line.c_cflag & CSTOPB) == 0)
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    dcb.fOutxCtsFlow = (line.c_cflag & CRTSCTS) != 0;
    dcb.fParity = (line.c_iflag & INPCK) != 0;
    dcb.fOutX = (line.c_iflag & IXON) != 0;
    dcb.fInX = (line.c_iflag & IXOFF) != 0;
    dcb.XonChar = static_cast<char>(line.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(line.c_cc[VSTOP]);
}

//   interval MAXDWORD, totals 0   return at once with what has arrived
//   a total time-out              what has arrived, else wait for a first byte
//                                 (FirstByteWait); for interval and multiplier
//                                 MAXDWORD that is Windows' own rule, exact
//   an interval only              wait for a byte, then up to the interval
//   nothing                       wait for a byte
// VTIME counts tenths of a second, too coarse for a wait meant to end within
// a millisecond or two, so the wait for a first byte is ReadFile's own.
void ReadTiming(const COMMTIMEOUTS &timeouts, cc_t *vmin, cc_t *vtime) {
    if (timeouts.ReadIntervalTimeout == MAXDWORD || HasTotal(timeouts)) {
        *vmin = 0;
        *vtime = 0;
    } else {
        *vmin = 1;
        *vtime = timeouts.ReadIntervalTimeout == 0 ? 0 : Tenths(timeouts.ReadIntervalTimeout);
    }
}

// The multiplier has no counterpart: alone, it waits a tenth of a second, as
// the shortest VTIME did.
DWORD FirstByteWait(const COMMTIMEOUTS &timeouts) {
    if (!HasTotal(timeouts))
        return 0;
    return timeouts.ReadTotalTimeoutConstant != 0 ? timeouts.ReadTotalTimeoutConstant : 100;
}

} // namespace platform
