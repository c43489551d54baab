// Resources on Windows: ports of each kind opened and destroyed by the
// thousand give back every handle they took, by the process's own count.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "com_pair.h"
#include "figures.h"
#include "handle_count.h"
#include "load.h"
#include "loopback.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace reliability {
namespace {

// Runs `cycle` once to let the system set up what it keeps for the process
// (the socket layer, say), then `count` times, and expects the same number
// of handles after as before; adds the ports and any handles leaked to the
// figures.
template <class Cycle>
void ExpectNoHandleLeaked(std::uint64_t count, Cycle cycle) {
    cycle(0);
    std::uint64_t before = OpenHandles();
    ASSERT_NE(before, 0u) << "GetProcessHandleCount reports nothing";
    for (std::uint64_t i = 0; i < count; ++i)
        cycle(i);
    std::uint64_t after = OpenHandles();
    figures::Add("resources", "ports opened and destroyed", count);
    figures::Add("resources", "descriptors leaked", after > before ? after - before : 0);
    EXPECT_EQ(after, before) << "handles before and after " << count << " ports";
}

TEST(Resources, TheHandleCountSeesAHandleLeak) {
    std::uint64_t before = OpenHandles();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(OpenHandles(), before + 1);
    CloseHandle(event);
    EXPECT_EQ(OpenHandles(), before);
}

TEST(Resources, SerialPortsGiveBackTheirDevices) {
    ComPair pair;
    if (!ComPairNamed(pair))
        GTEST_SKIP() << kNeedsComPair;
    ExpectNoHandleLeaked(Scaled(10000), [&](std::uint64_t i) {
        TSerial port;
        Name(port, pair.first);
        ASSERT_EQ(port.Initialize(), 1) << "port " << i;
        if (i % 2 == 1) {
            ASSERT_EQ(port.Initialize(), 1) << "an open port opened again gives back the first handle";
        }
    });
    // Opens that fail keep nothing either.
    ExpectNoHandleLeaked(Scaled(1000), [](std::uint64_t) {
        TSerial missing;
        Name(missing, "COM199");
        EXPECT_EQ(missing.Initialize(), 0);
    });
}

TEST(Resources, TcpPortsGiveBackTheirSockets) {
    ExpectNoHandleLeaked(Scaled(10000), [](std::uint64_t i) {
        TTcpip listener;
        ASSERT_NE(Listen(listener), 0) << "listener " << i;
    });
    TTcpip listener;
    unsigned short port = Listen(listener);
    ASSERT_NE(port, 0);
    char loopback[] = "127.0.0.1";
    ExpectNoHandleLeaked(Scaled(10000), [&](std::uint64_t i) {
        TTcpip client;
        TTcpip server;
        ASSERT_EQ(client.ConnectServer(loopback, port), 1) << "client " << i;
        ASSERT_TRUE(Serve(listener, server)) << "client " << i;
    });
    // A connection refused leaves its socket in the port until it goes.
    TTcpip closed;
    unsigned short refusing = Listen(closed);
    closed.ClosePort();
    ExpectNoHandleLeaked(Scaled(1000), [&](std::uint64_t) {
        TTcpip client;
        EXPECT_EQ(client.ConnectServer(loopback, refusing), 0);
    });
}

TEST(Resources, PipePortsGiveBackTheirEnds) {
    ExpectNoHandleLeaked(Scaled(10000), [](std::uint64_t i) {
        TPipe port;
        ASSERT_EQ(port.Initialize(), 1) << "port " << i;
    });
}

TEST(Resources, ConsolePortsHoldNothing) {
    ExpectNoHandleLeaked(Scaled(10000), [](std::uint64_t) {
        TStdio port;
        EXPECT_EQ(port.Initialize(), 1);
        EXPECT_EQ(port.BytesReady(), port.BytesReady());
    });
}

} // namespace
} // namespace reliability
