// What the TCP/IP algorithm tests share: a port on the scripted platform.
#ifndef TCOM_TESTS_TCPIP_FAKE_PORT_H
#define TCOM_TESTS_TCPIP_FAKE_PORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake.h"
#include "fake/sockets.h"
#include "support/bytes.h"
#include "tcom/tcpip.h"

namespace tcpip_test {

// A port whose Carrier can be counted and scripted, to watch the write loops
// call it through the interface.
class WatchedPort : public TTcpip {
public:
    unsigned short Carrier() override {
        ++carriers;
        return carrierAnswer < 0 ? TTcpip::Carrier() : static_cast<unsigned short>(carrierAnswer);
    }
    int carriers = 0;
    int carrierAnswer = -1; // -1: TTcpip's own answer
};

using fake::AbortAfter;
using support::Field;
using support::Pattern;
using support::Text;

// The names of the recorded calls, in order, leaving out those named in `skip`.
inline std::vector<std::string> CallNames(const std::vector<std::string> &skip = {"WSAGetLastError"}) {
    std::vector<std::string> names;
    for (const fake::Call &call : fake::Log())
        if (std::find(skip.begin(), skip.end(), call.name) == skip.end())
            names.push_back(call.name);
    return names;
}

// The recorded selects, each as {read socket, write socket, failed socket,
// time-out in microseconds}.
inline std::vector<std::vector<std::uintptr_t>> Selects() {
    std::vector<std::vector<std::uintptr_t>> selects;
    for (const fake::Call &call : fake::Calls("select"))
        selects.push_back(call.args);
    return selects;
}

class TcpipFake : public ::testing::Test {
public:
    static constexpr platform::SOCKET kConnection = 42;

protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    // A port that holds a connection, as ConnectServer or WaitClient leave it.
    static void Connect(TTcpip &port) { port.Socket = kConnection; }
    static fake::Socket &Peer() { return fake::SocketAt(kConnection); }
};

} // namespace tcpip_test

#endif
