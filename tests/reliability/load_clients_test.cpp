// Many clients in turn through one listening port, none lost: each one is
// taken, handed to a port of its own, exchanges a few bytes both ways and
// goes, while the listener stays open for the next.
#include <cstring>
#include <gtest/gtest.h>

#include "figures.h"
#include "load.h"
#include "loopback.h"

namespace reliability {
namespace {

// Reads exactly `count` bytes, or fewer when the connection ends first.
unsigned short ReadAll(TTcpip &port, unsigned char *into, unsigned short count) {
    unsigned short got = 0;
    while (got < count && port.Carrier() == 1)
        got = static_cast<unsigned short>(got + port.ReadBytes(into + got, static_cast<unsigned short>(count - got)));
    return got;
}

TEST(TcpClients, ManyInTurnThroughOneListeningPortNoneLost) {
    const std::uint64_t clients = Scaled(1000);
    TTcpip listener;
    unsigned short port = Listen(listener);
    ASSERT_NE(port, 0);
    char host[] = "127.0.0.1";
    std::uint64_t served = 0;
    for (std::uint64_t i = 0; i < clients; ++i) {
        TTcpip client;
        TTcpip server;
        ASSERT_EQ(client.ConnectServer(host, port), 1) << "client " << i;
        ASSERT_TRUE(Serve(listener, server)) << "client " << i << " was never taken";
        EXPECT_STREQ(listener.ClientAddress, "127.0.0.1");

        unsigned char hello[8];
        std::memcpy(hello, &i, sizeof hello);
        client.SendBytes(hello, sizeof hello);
        unsigned char heard[8] = {};
        ASSERT_EQ(ReadAll(server, heard, sizeof heard), sizeof heard) << "client " << i;
        for (unsigned char &byte : heard)
            byte = static_cast<unsigned char>(~byte);
        server.SendBytes(heard, sizeof heard);
        unsigned char answer[8] = {};
        ASSERT_EQ(ReadAll(client, answer, sizeof answer), sizeof answer) << "client " << i;
        for (std::size_t k = 0; k < sizeof answer; ++k)
            ASSERT_EQ(answer[k], static_cast<unsigned char>(~hello[k])) << "client " << i;
        ++served;
    }
    figures::Add("integrity", "clients served in turn through one listening port", served);
    EXPECT_EQ(served, clients);
}

} // namespace
} // namespace reliability
