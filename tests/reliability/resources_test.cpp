// Resources on every target: TCP and pipe ports opened and destroyed by the
// thousand give back every socket and pipe end they took.
#include <gtest/gtest.h>

#include "leaks.h"
#include "load.h"
#include "loopback.h"

namespace reliability {
namespace {

TEST(Resources, TcpPortsGiveBackTheirSockets) {
    ExpectNothingLeaked(Scaled(10000), [](std::uint64_t i) {
        TTcpip listener;
        ASSERT_NE(Listen(listener), 0) << "listener " << i;
    });
    TTcpip listener;
    unsigned short port = Listen(listener);
    ASSERT_NE(port, 0);
    char loopback[] = "127.0.0.1";
    ExpectNothingLeaked(Scaled(10000), [&](std::uint64_t i) {
        TTcpip client;
        TTcpip server;
        ASSERT_EQ(client.ConnectServer(loopback, port), 1) << "client " << i;
        ASSERT_TRUE(Serve(listener, server)) << "client " << i;
    });
    // A connection refused leaves its socket in the port until it goes.
    TTcpip closed;
    unsigned short refusing = Listen(closed);
    closed.ClosePort();
    ExpectNothingLeaked(Scaled(1000), [&](std::uint64_t) {
        TTcpip client;
        EXPECT_EQ(client.ConnectServer(loopback, refusing), 0);
    });
}

TEST(Resources, PipePortsGiveBackTheirEnds) {
    ExpectNothingLeaked(Scaled(10000), [](std::uint64_t i) {
        TPipe port;
        ASSERT_EQ(port.Initialize(), 1) << "port " << i;
    });
}

} // namespace
} // namespace reliability
