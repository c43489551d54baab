/*
 * Drives ComPortClient through whole exchanges with a ComPortServer on a fake line, and once with
 * hand-written server bytes. Each side queues what it has to say for TakeForPeer, takes the
 * other's bytes through FromPeer and sends data through FromLocal. The outcome is read from the
 * line's state, the two data buffers and Refused.
 */
#include "com_port_client.h"

#include <gtest/gtest.h>

#include "com_port_option.h"
#include "fake_line.h"

namespace tcomcat {
namespace {

using fakes::FakeLine;
using telnet::Bytes;

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WONT = 252, DO = 253;
constexpr unsigned char COM = 44;

// Our client against our server over a fake line, the bytes of each handed
// to the other until both have nothing more to say.
class ClientAndServer : public ::testing::Test {
protected:
    // Ends at the first round in which neither side spoke. The server's answers to the client's
    // bytes are taken in the same round, while the client's replies to those go out in the next.
    void Talk(ComPortClient &client) {
        for (int round = 0; round < 10; ++round) {
            Bytes toServer = client.TakeForPeer();
            server.FromPeer(toServer.data(), toServer.size(), atLine);
            Bytes toClient = server.TakeForPeer();
            client.FromPeer(toClient.data(), toClient.size(), atClient);
            if (toServer.empty() && toClient.empty())
                return;
        }
        // Leaves only Talk, so the caller's checks still run.
        FAIL() << "the two sides never fell quiet";
    }
    static LineState Wanted() {
        LineState wanted;
        wanted.baud = 57600;
        wanted.dataBits = 7;
        wanted.parity = Parity::Even;
        wanted.stopBits = StopBits::Two;
        wanted.outbound = wanted.inbound = Flow::XonXoff;
        return wanted;
    }

    // Declared before the server, which is built on it.
    FakeLine line;
    ComPortServer server{line, "server"};
    Bytes atLine;
    Bytes atClient;
};

TEST_F(ClientAndServer, SetsTheLineAndCarriesEveryByteValue) {
    ComPortClient client(Wanted(), "client");
    Talk(client);
    EXPECT_EQ(line.state, Wanted());
    EXPECT_EQ(client.Refused(), std::optional<std::string>(""));

    // The run includes 255, the IAC that starts a command and so has to be doubled on the wire.
    Bytes every;
    for (int value = 0; value < 256; ++value)
        every.push_back(static_cast<unsigned char>(value));
    client.FromLocal(every.data(), every.size());
    server.FromLocal(every.data(), every.size());
    Talk(client);
    EXPECT_EQ(atLine, every);
    EXPECT_EQ(atClient, every);
}

TEST_F(ClientAndServer, TellsWhatTheServerKept) {
    LineState wanted = Wanted();
    wanted.baud = line.refusedBaud;
    ComPortClient client(wanted, "client");
    EXPECT_EQ(client.Refused(), std::nullopt) << "nothing answered yet";
    Talk(client);
    EXPECT_EQ(client.Refused(), std::optional<std::string>("12345 baud (it keeps 9600)"));
}

TEST_F(ClientAndServer, WithoutSettingsAsksForNone) {
    ComPortClient client(std::nullopt, "client");
    Talk(client);
    EXPECT_EQ(line.applied, 0);
    // No value, rather than the empty string that means every setting was taken, since none was
    // asked for.
    EXPECT_EQ(client.Refused(), std::nullopt);
    const Bytes data = {'o', 'k', IAC};
    server.FromLocal(data.data(), data.size());
    Talk(client);
    EXPECT_EQ(atClient, data);
}

// What a server may say beyond answers: an option we refuse, a request for
// our signature, and a pause and its end.
TEST(ComPortClient, AnswersWhatTheServerAsks) {
    ComPortClient client(std::nullopt, "tcomcat");
    // Discards the client's opening words, so that the later take holds only its answers.
    client.TakeForPeer();
    Bytes data;
    const Bytes asks = {IAC, DO, 24, IAC, SB, COM, 100, IAC, SE, IAC, SB, COM, 108, IAC, SE};
    client.FromPeer(asks.data(), asks.size(), data);
    EXPECT_TRUE(client.Suspended());
    // The refusal and the signature come out although the pause is already in force.
    EXPECT_EQ(client.TakeForPeer(),
              (Bytes{IAC, WONT, 24, IAC, SB, COM, 0, 't', 'c', 'o', 'm', 'c', 'a', 't', IAC, SE}));
    const Bytes resume = {IAC, SB, COM, 9, IAC, SE};
    client.FromPeer(resume.data(), resume.size(), data);
    EXPECT_FALSE(client.Suspended());
    EXPECT_TRUE(data.empty());
}

} // namespace
} // namespace tcomcat
