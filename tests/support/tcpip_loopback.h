// TTcpip ports joined over loopback, for the system tests: listening on a
// port the system picks, connecting, taking the client, and moving bytes with a bound on
// every wait; a fixture of a server port joined to its client.
#ifndef TCOM_TESTS_SUPPORT_TCPIP_LOOPBACK_H
#define TCOM_TESTS_SUPPORT_TCPIP_LOOPBACK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/abort_after.h"
#include "support/bytes.h"
#include "support/ports.h"
#include "tcom.h"

namespace support {

// Every wait of the loopback tests ends long before this, even on a loaded
// machine.
constexpr std::chrono::milliseconds kLoopbackLimit = std::chrono::seconds(30);

// ConnectServer takes a writable text.
inline unsigned short Connect(TTcpip &client, std::string host, unsigned short port) {
    return client.ConnectServer(host.data(), port);
}

// The next client that WaitClient takes; 0 when none came in time.
inline unsigned short Accept(TTcpip &server) {
    const auto deadline = std::chrono::steady_clock::now() + kLoopbackLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (unsigned short handle = server.WaitClient())
            return handle;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Sends through SendBytes in the largest pieces a call takes.
inline void Send(TTcpip &port, const Bytes &data) {
    for (std::size_t at = 0; at < data.size() && !tcom::AbortRaised(port);) {
        unsigned short n = static_cast<unsigned short>(std::min<std::size_t>(65535, data.size() - at));
        port.SendBytes(const_cast<unsigned char *>(data.data() + at), n);
        at += n;
    }
}

// Reads `count` bytes through ReadBytes, or what came before the peer closed
// (everything until it closes, by default).
inline Bytes Receive(TTcpip &port, std::size_t count = SIZE_MAX) {
    support::AbortAfter guard(port, kLoopbackLimit);
    Bytes got;
    unsigned char chunk[4096];
    while (got.size() < count) {
        std::size_t want = std::min(sizeof chunk, count - got.size());
        unsigned short n = port.ReadBytes(chunk, static_cast<unsigned short>(want));
        if (n == 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    EXPECT_FALSE(guard.Fired()) << "timed out after " << got.size() << " of " << count << " bytes";
    return got;
}

// Sends blocks of 64 KiB into a connection the peer drops, or has dropped,
// until the port finds it gone.
inline void SendUntilClosed(TTcpip &port) {
    Bytes block = Pattern(65535);
    for (std::uint64_t sent = 0; port.Closed == 0 && sent < (1ull << 34); sent += block.size())
        port.SendBytes(block.data(), static_cast<unsigned short>(block.size()));
}

// Fills the connection from `sender` while `receiver` reads nothing, so that
// the sender's next send cannot take a byte. Fixed, small buffers keep the
// system from growing them as it would for a connection it sees is busy;
// and since it moves bytes on to the receiving side for a while after a send
// first finds no room, the filling goes on until a whole round takes nothing.
inline void FillUp(TTcpip &sender, TTcpip &receiver) {
    SetSocketBuffer(sender.Socket, SocketBuffer::kSend, 4096);
    SetSocketBuffer(receiver.Socket, SocketBuffer::kReceive, 4096);
    const std::vector<char> block(65536);
    for (bool took = true; took;) {
        took = false;
        while (SendWithoutWaiting(sender.Socket, block.data(), static_cast<int>(block.size())))
            took = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Once a port has found its connection gone, every operation answers at
// once: Closed, the carrier off, nothing to read, sends that return.
inline void ExpectClosedAtOnce(TTcpip &port) {
    unsigned char byte = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Carrier(), 0);
    EXPECT_EQ(port.Closed, 1);
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
    port.SendByte(byte);
    port.SendBytes(&byte, 1);
    port.BufferByte(byte);
    port.UnbufferBytes();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "an operation waited on a closed port";
}

// A server port with one client taken, and that client.
class Connected : public ::testing::Test {
protected:
    void SetUp() override {
        port = Listen(server);
        ASSERT_NE(port, 0) << "no loopback listener";
        ASSERT_EQ(Connect(client, "127.0.0.1", port), 1);
        taken = Accept(server);
        ASSERT_NE(taken, 0);
    }

    TTcpip server;
    TTcpip client;
    unsigned short port = 0;
    unsigned short taken = 0;
};

} // namespace support

#endif
