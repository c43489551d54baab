// Bad input: a table of what every operation may be handed, each with its
// expected result. Nothing may crash, read or write out of bounds (the
// sanitizer build checks), hang, or report success it did not have.
//
// Host names here never leave the machine: each is refused before any
// lookup, read as a dotted address, or found in the hosts file
// ("localhost"); other names are tried over the scripted platform (the
// host-text fuzz target).
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bad_input.h"
#include "loopback.h"

namespace reliability {
namespace {

// A port that was never opened answers every operation at once, with 0 for
// what it does not have.
template <class Port>
void NeverOpened(unsigned short carrier) {
    Port port;
    unsigned char byte = 1;
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
    EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
    port.SendByte(byte);
    port.SendBytes(&byte, 1);
    port.SendBytes(nullptr, 0);
    port.BufferBytes(nullptr, 0);
    EXPECT_EQ(port.OutCount, 0);
    port.UnbufferBytes();
    EXPECT_EQ(port.Carrier(), carrier);
    port.ClearInbound();
    port.ClearOutbound();
}

TEST(BadInput, EveryPortNeverOpened) {
    RunTable({
        {"TSerial never opened", [] { NeverOpened<TSerial>(0); }},
        {"TTcpip never opened", [] { NeverOpened<TTcpip>(1); }},
        {"TPipe never opened", [] { NeverOpened<TPipe>(1); }},
    });
}

TEST(BadInput, SerialNames) {
    RunTable({
        {"PortName of 16 bytes without a terminator", [] { ExpectRefused("AAAAAAAAAAAAAAAA"); }},
        {"PortName COM and 13 digits, unterminated", [] { ExpectRefused("COM9999999999999"); }},
        {"PortName empty", [] { ExpectRefused(""); }},
    });
}

TEST(BadInput, TcpHostsAndPorts) {
    RunTable({
        {"host texts: empty, refused before any lookup, and dotted addresses good and bad",
         [] {
             TTcpip listener;
             unsigned short port = Listen(listener);
             ASSERT_NE(port, 0);
             struct Host {
                 std::string text;
                 unsigned short expected;
             };
             const Host hosts[] = {{"", 0},
                                   {"127.0.0.1", 1},
                                   {"127.1", 1},
                                   {"localhost", 1},
                                   {"999.1.1.1", 0},
                                   {"256.0.0.1", 0},
                                   {"1abc", 0},
                                   // inet_addr reads up to white space, on Windows too
                                   {"127.0.0.1 trailing", 1},
                                   {std::string(10000, 'a'), 0},
                                   {"a..b", 0},
                                   {".", 0},
                                   {"host.invalid", 0},
                                   {std::string(64, 'x') + ".example", 0}};
             for (const Host &host : hosts) {
                 SCOPED_TRACE(host.text.substr(0, 40));
                 BadInput each;
                 std::vector<char> text(host.text.begin(), host.text.end());
                 text.push_back('\0');
                 TTcpip client;
                 EXPECT_EQ(client.ConnectServer(text.data(), port), host.expected);
                 TTcpip server;
                 if (host.expected == 1) {
                     EXPECT_TRUE(Serve(listener, server));
                 }
             }
         }},
        {"ConnectServer to port 0 and to a port nobody listens on",
         [] {
             char loopback[] = "127.0.0.1";
             TTcpip client;
             EXPECT_EQ(client.ConnectServer(loopback, 0), 0);
             TTcpip gone;
             unsigned short port = Listen(gone);
             gone.ClosePort();
             TTcpip refused;
             EXPECT_EQ(refused.ConnectServer(loopback, port), 0);
             EXPECT_EQ(refused.BytesReady(), 0);
             // A copy: gtest binds references, and the packed field need not be aligned.
             EXPECT_EQ(static_cast<unsigned>(refused.Socket), 0u) << "the socket that could not connect is closed";
             EXPECT_EQ(refused.Closed, 0);
         }},
        {"Initialize on a port another socket listens on",
         [] {
             TTcpip first;
             unsigned short port = Listen(first);
             ASSERT_NE(port, 0);
             TTcpip second;
             EXPECT_EQ(second.Initialize(port, 0), 0);
         }},
        {"WaitClient on a port that never listened, and after ClosePort",
         [] {
             TTcpip port;
             EXPECT_EQ(port.WaitClient(), 0);
             TTcpip listener;
             ASSERT_NE(Listen(listener), 0);
             listener.ClosePort();
             EXPECT_EQ(listener.WaitClient(), 0);
             EXPECT_EQ(std::uint32_t{listener.Socket}, 0u);
         }},
        {"every operation after ClosePort",
         [] {
             TcpPair pair;
             ASSERT_TRUE(pair.Open());
             pair.client.ClosePort();
             unsigned char byte = 1;
             EXPECT_EQ(pair.client.BytesReady(), 0);
             EXPECT_EQ(pair.client.ReadByte(), 0);
             EXPECT_EQ(pair.client.ReadBytes(&byte, 1), 0);
             pair.client.SendBytes(&byte, 1);
             pair.client.UnbufferBytes();
             pair.client.ClosePort();
         }},
    });
}

} // namespace
} // namespace reliability
