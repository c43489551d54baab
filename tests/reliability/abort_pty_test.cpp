// The idle cost and the reaction of a serial port's wait, on a
// pseudo-terminal whose far end sends nothing.
#include <gtest/gtest.h>

#include "abort_timing.h"
#include "support/pty.h"

namespace reliability {
namespace {

TEST(SerialAbort, AnIdleReadByte) {
    support::Pty pty;
    ASSERT_TRUE(pty.Ok());
    TSerial port;
    pty.NamePort(port.PortName);
    ASSERT_EQ(port.Initialize(), 1) << pty.Name();
    RecordIdleRead(port, "TSerial ReadByte");
}

} // namespace
} // namespace reliability
