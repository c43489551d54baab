// TSerial on every target, where no device is needed: names that name no
// port open nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/port_name.h"
#include "tcom.h"

namespace {

TEST(SerialNames, ThatNameNoPortOpenNothing) {
    // The first two fill PortName's 16 bytes, with no terminator after them.
    const std::string names[] = {std::string(16, 'A'), "COM9999999999999", ""};
    for (const std::string &name : names) {
        SCOPED_TRACE("\"" + name + "\"");
        TSerial port;
        support::NamePort(port, name);
        EXPECT_EQ(port.Initialize(), 0);
        EXPECT_EQ(port.BytesReady(), 0);
    }
}

} // namespace
