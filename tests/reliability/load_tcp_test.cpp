// A TCP connection over loopback under load, both ways at once.
//
// Each end of the connection has a sending thread and a receiving thread,
// each with a port of its own over the same connection (the receiving one
// adopts a second descriptor of it), so the two directions run at full speed
// without one waiting for the other. Every byte is checked in order.
#include <gtest/gtest.h>
#include <thread>

#include "load.h"
#include "loopback.h"
#include "mix.h"
#include "watchdog.h"

namespace reliability {
namespace {

void Send(Sender &sender, TCom &port) {
    while (!sender.Done() && !tcom::AbortRaised(port))
        sender.Step();
}

void Receive(Receiver &receiver, TTcpip &port) {
    while (!receiver.Done() && !tcom::AbortRaised(port) && port.Carrier() == 1) {
        if (port.BytesReady() == 1) {
            receiver.Step();
        } else {
            WaitReadable(port, std::chrono::milliseconds(100));
        }
    }
}

TEST(TcpLoad, BothWaysAtOnceEveryByteInOrder) {
    const std::uint64_t total = Scaled(256 * kMiB);
    TcpPair pair;
    ASSERT_TRUE(pair.Open());
    TTcpip clientIn;
    TTcpip serverIn;
    ASSERT_TRUE(AdoptDuplicate(pair.client, clientIn));
    ASSERT_TRUE(AdoptDuplicate(pair.server, serverIn));

    Sender up(pair.client, 0x7c01, 21, total);
    Receiver upAtServer(serverIn, 0x7c01, 22, total);
    Sender down(pair.server, 0x7c02, 23, total);
    Receiver downAtClient(clientIn, 0x7c02, 24, total);
    {
        Watchdog watchdog(std::chrono::seconds(240), [&] {
            for (TCom *port : {static_cast<TCom *>(&pair.client), static_cast<TCom *>(&pair.server),
                               static_cast<TCom *>(&clientIn), static_cast<TCom *>(&serverIn)})
                tcom::RaiseAbort(*port);
        });
        std::thread threads[] = {
            std::thread([&] { Send(up, pair.client); }), std::thread([&] { Receive(upAtServer, serverIn); }),
            std::thread([&] { Send(down, pair.server); }), std::thread([&] { Receive(downAtClient, clientIn); })};
        for (auto &thread : threads)
            thread.join();
        EXPECT_FALSE(watchdog.Fired()) << "the transfer stalled";
    }

    for (const Receiver *receiver : {&upAtServer, &downAtClient})
        CountTransfer("TCP", receiver->Checked().Received(), receiver->Checked().Matched());
    EXPECT_EQ(upAtServer.Checked().Received(), total);
    EXPECT_EQ(upAtServer.Checked().Matched(), total) << "first byte that differs, client to server";
    EXPECT_EQ(upAtServer.Checked().Hashed().Value(), up.Hashed().Value());
    EXPECT_EQ(downAtClient.Checked().Received(), total);
    EXPECT_EQ(downAtClient.Checked().Matched(), total) << "first byte that differs, server to client";
    EXPECT_EQ(downAtClient.Checked().Hashed().Value(), down.Hashed().Value());
    EXPECT_EQ(upAtServer.Overreads() + downAtClient.Overreads(), 0u);
    for (const TTcpip *port : {&pair.client, &pair.server, &clientIn, &serverIn})
        EXPECT_EQ(port->Closed, 0);
}

} // namespace
} // namespace reliability
