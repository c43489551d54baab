// TSerial on every target, where no device is needed: names that name no
// port open nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tcom.h"

namespace {

TEST(SerialNames, ThatNameNoPortOpenNothing) {
    // The first two fill PortName's 16 bytes, with no terminator after them.
    const std::string names[] = {std::string(16, 'A'), "COM9999999999999", ""};
    for (const std::string &name : names) {
        SCOPED_TRACE("\"" + name + "\"");
        TSerial port;
        std::memset(port.PortName, 0, sizeof port.PortName);
        std::memcpy(port.PortName, name.data(), std::min(name.size(), sizeof port.PortName));
        EXPECT_EQ(port.Initialize(), 0);
        EXPECT_EQ(port.BytesReady(), 0);
    }
}

} // namespace
