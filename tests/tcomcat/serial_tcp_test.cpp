// tcomcat serial:PTY tcp:... : a serial line shared with a TCP server, over a
// pseudo-terminal pair that socat provides.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "harness.h"

namespace {

using namespace harness;

class SerialTcp : public ::testing::Test {
protected:
    void SetUp() override {
        if (ptys.first.empty())
            GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
        server = Listen(port);
    }
    void TearDown() override {
        if (server >= 0)
            close(server);
    }
    PtyPair ptys;
    std::uint16_t port = 0;
    int server = -1;
    std::vector<std::string> Args() {
        return {Tcomcat(), "-v", "serial:" + ptys.first + ",115200,8N1", "tcp:127.0.0.1:" + std::to_string(port)};
    }
};

// One way, then the other. Both at once would stall: socat's relay between
// the two pseudo-terminals and tcomcat would each wait in a write to the
// other's full buffer (a real serial device never waits on us).
TEST_F(SerialTcp, CarriesMegabytesEachWay) {
    Process tcomcat(Args());
    int connection = Accept(server);
    ASSERT_GE(connection, 0) << tcomcat.Stderr();
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    Bytes toLine = Random(2 << 20, 11);
    Bytes toServer = Random(2 << 20, 12);
    Bytes atLine;
    std::thread device([&] { atLine = Exchange(line, {}, toLine.size()); });
    WriteAll(connection, toLine);
    device.join();
    EXPECT_TRUE(atLine == toLine) << "line got " << atLine.size() << " of " << toLine.size();
    std::thread sender([&] { WriteAll(line, toServer); });
    Bytes atServer = Exchange(connection, {}, toServer.size());
    sender.join();
    EXPECT_TRUE(atServer == toServer) << "server got " << atServer.size() << " of " << toServer.size();
    // The server hangs up: tcomcat is done.
    close(connection);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    close(line);
}

// The device goes away (the far end of the pseudo-terminal closes, as an
// unplugged adapter would): the bridge ends, the server sees it end, and
// tcomcat says so in its status, for whoever would start it again.
TEST_F(SerialTcp, DeviceThatGoesEndsTheBridge) {
    Process tcomcat(Args());
    int connection = Accept(server);
    ASSERT_GE(connection, 0) << tcomcat.Stderr();
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    WriteAll(line, Text("last words"));
    EXPECT_EQ(Exchange(connection, {}, 10), Text("last words"));
    close(line);
    ptys.Close();
    EXPECT_EQ(tcomcat.Wait(), 3) << tcomcat.Stderr();
    EXPECT_TRUE(ReadToEnd(connection, 5s).empty());
    close(connection);
}

} // namespace
