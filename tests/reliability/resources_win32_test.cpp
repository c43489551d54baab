// Resources on Windows: serial and console ports opened and destroyed by the
// thousand give back every handle they took, by the process's own count.
#include <cstring>
#include <gtest/gtest.h>

#include "support/com_pair.h"
#include "handle_count.h"
#include "leaks.h"
#include "load.h"
#include "loopback.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace reliability {
namespace {

TEST(Resources, TheHandleCountSeesAHandleLeak) {
    std::uint64_t before = OpenHandles();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(OpenHandles(), before + 1);
    CloseHandle(event);
    EXPECT_EQ(OpenHandles(), before);
}

TEST(Resources, SerialPortsGiveBackTheirDevices) {
    support::ComPair pair;
    if (!support::ComPairNamed(pair))
        GTEST_SKIP() << support::kNeedsComPair;
    ExpectNothingLeaked(Scaled(10000), [&](std::uint64_t i) {
        TSerial port;
        support::NamePort(port, pair.first);
        ASSERT_EQ(port.Initialize(), 1) << "port " << i;
        if (i % 2 == 1) {
            ASSERT_EQ(port.Initialize(), 1) << "an open port opened again gives back the first handle";
        }
    });
    // Opens that fail keep nothing either.
    ExpectNothingLeaked(Scaled(1000), [](std::uint64_t) {
        TSerial missing;
        support::NamePort(missing, "COM199");
        EXPECT_EQ(missing.Initialize(), 0);
    });
}

TEST(Resources, ConsolePortsHoldNothing) {
    ExpectNothingLeaked(Scaled(10000), [](std::uint64_t) {
        TStdio port;
        EXPECT_EQ(port.Initialize(), 1);
        EXPECT_EQ(port.BytesReady(), port.BytesReady());
    });
}

} // namespace
} // namespace reliability
