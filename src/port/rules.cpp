/*
 * Keeps unsent bytes packed at the front of OutBuffer, so OutCount is both their number and the
 * index where the next byte goes.
 */
#include "port/rules.h"

#include <cstring>

namespace port {

void AppendLastByte(TCom &port, unsigned char byte) {
    if (port.OutCount >= kOutSize) {
        port.UnbufferBytes();
        if (port.OutCount >= kOutSize)
            return;
    }
    port.OutBuffer[port.OutCount++] = byte;
    if (port.OutCount >= kOutSize)
        port.UnbufferBytes();
}

void AppendBytes(TCom &port, const unsigned char *data, unsigned short count) {
    while (count != 0 && !tcom::AbortRaised(port)) {
        if (port.OutCount < kOutSize) {
            // With OutCount 100 and count 50, this pass stores 28 bytes; if the write-out empties
            // the buffer, the next stores 22.
            unsigned short room = static_cast<unsigned short>(kOutSize - port.OutCount);
            unsigned short chunk = count < room ? count : room;
            std::memcpy(port.OutBuffer + port.OutCount, data, chunk);
            port.OutCount = static_cast<unsigned short>(port.OutCount + chunk);
            data += chunk;
            count = static_cast<unsigned short>(count - chunk);
        }
        if (port.OutCount >= kOutSize) {
            port.UnbufferBytes();
            if (port.OutCount >= kOutSize)
                return;
        }
    }
}

void KeepUnsent(TCom &port, unsigned short taken) {
    // `taken` must not exceed OutCount, or the count wraps.
    port.OutCount = static_cast<unsigned short>(port.OutCount - taken);
    // The two ranges overlap when fewer bytes were taken than remain, hence memmove.
    if (port.OutCount != 0 && taken != 0)
        std::memmove(port.OutBuffer, port.OutBuffer + taken, port.OutCount);
}

} // namespace port
