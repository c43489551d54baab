#include "com_port_option.h"

#include <gtest/gtest.h>

#include "fake_line.h"
#include "support/bytes.h"

#include <string>
#include <vector>

namespace tcomcat {
namespace {

using fakes::FakeLine;
using support::Text;
using telnet::Bytes;

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr unsigned char COM = 44;

Bytes Sb(Bytes payload) {
    Bytes frame{IAC, SB, COM};
    for (unsigned char byte : payload) {
        frame.push_back(byte);
        if (byte == IAC)
            frame.push_back(IAC);
    }
    frame.push_back(IAC);
    frame.push_back(SE);
    return frame;
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ComPort : public ::testing::Test {
protected:
    // What the client hears back from `bytes`; the data for the line stays
    // in toLine.
    Bytes Send(const Bytes &bytes) {
        server.FromPeer(bytes.data(), bytes.size(), toLine);
        return server.TakeForPeer();
    }
    // A client that has agreed on the option, as pyserial's does.
    void Agree() {
        Send({IAC, WILL, COM});
        Send({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3});
        ASSERT_TRUE(Send({}).empty());
    }

    FakeLine line;
    ComPortServer server{line, "tcomcat test"};
    Bytes toLine;
};

// A client that never negotiates is a plain TCP client: nothing is said to
// it, and its bytes and the line's pass as they are but for IAC.
TEST_F(ComPort, PlainClientGetsOnlyTheLinesBytes) {
    EXPECT_TRUE(Send(Text("AT\r") + Bytes{IAC, IAC, 0, 'x'}).empty());
    EXPECT_EQ(toLine, (Text("AT\r") + Bytes{IAC, 0, 'x'}));
    const Bytes fromLine = {'o', 'k', IAC, 0};
    server.FromLocal(fromLine.data(), fromLine.size());
    EXPECT_EQ(server.TakeForPeer(), (Bytes{'o', 'k', IAC, IAC, 0}));
    EXPECT_EQ(line.applied, 0);
}

// pyserial's opening, then its answers to our offers: each offer is made once,
// what is asked of us is answered once, and the answers to our own offers
// draw no further word.
TEST_F(ComPort, NegotiatesBinarySuppressGoAheadAndTheComPortOption) {
    Bytes heard = Send({IAC, DO, 1, IAC, WILL, 3, IAC, DO, 3, IAC, DO, COM, IAC, WILL, COM});
    Bytes expected = {IAC, WILL, 0,  IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, DO, COM, // our offers
                      IAC, WONT, 1,                                                      // no echo
                      IAC, WILL, COM};
    expected = expected + Sb({107, kModemCts | kModemDsr}); // the modem lines, once agreed
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(Send({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, COM, IAC, WILL, COM}).empty());
    EXPECT_TRUE(toLine.empty());
}

TEST_F(ComPort, RefusesUnknownOptionsAndAnswersOnlyChanges) {
    const struct {
        const char *name;
        Bytes from;
        Bytes heard;
    } cases[] = {
        {"WILL of an unknown option", {IAC, WILL, 24}, {IAC, DONT, 24}},
        {"DO of an unknown option", {IAC, DO, 31}, {IAC, WONT, 31}},
        {"asked again, refused again", {IAC, DO, 31}, {IAC, WONT, 31}},
        {"WONT and DONT of what is off", {IAC, WONT, 24, IAC, DONT, 31, IAC, DONT, 1}, {}},
        {"binary turned off by the client", {IAC, DONT, 0, IAC, WONT, 0}, {IAC, WONT, 0, IAC, DONT, 0}},
        {"and on again", {IAC, DO, 0, IAC, WILL, 0}, {IAC, WILL, 0, IAC, DO, 0}},
        {"said twice, answered once", {IAC, DO, 0, IAC, WILL, 0}, {}},
    };
    Agree();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.from), c.heard);
    }
}

// Each command against a line that refuses some settings: the answer is what
// the line has afterwards, and a query (0) or a value of the wrong length
// changes nothing.
TEST_F(ComPort, AnswersEachCommandWithTheSettingInUse) {
    const struct {
        const char *name;
        Bytes command;
        Bytes answer;
    } cases[] = {
        {"baud rate", {1, 0, 0, 0xe1, 0x00}, {101, 0, 0, 0xe1, 0x00}},
        {"baud rate query", {1, 0, 0, 0, 0}, {101, 0, 0, 0xe1, 0x00}},
        {"baud rate the device refuses", {1, 0, 0, 0x30, 0x39}, {101, 0, 0, 0xe1, 0x00}},
        {"baud rate too short", {1, 0x25, 0x80}, {101, 0, 0, 0xe1, 0x00}},
        {"a baud rate with an IAC in it", {1, 0, 0, 0xff, 0xff}, {101, 0, 0, 0xff, 0xff}},
        {"data size", {2, 7}, {102, 7}},
        {"data size query", {2, 0}, {102, 7}},
        {"data size the device refuses", {2, 5}, {102, 7}},
        {"data size out of range", {2, 9}, {102, 7}},
        {"parity odd", {3, 2}, {103, 2}},
        {"parity space", {3, 5}, {103, 5}},
        {"parity query", {3, 0}, {103, 5}},
        {"parity out of range", {3, 6}, {103, 5}},
        {"two stop bits", {4, 2}, {104, 2}},
        {"one and a half refused", {4, 3}, {104, 2}},
        {"stop size query", {4, 0}, {104, 2}},
        {"flow XON/XOFF", {5, 2}, {105, 2}},
        {"flow query", {5, 0}, {105, 2}},
        {"inbound flow query", {5, 13}, {105, 15}},
        {"inbound flow none", {5, 14}, {105, 14}},
        {"outbound flow still XON/XOFF", {5, 0}, {105, 2}},
        {"hardware flow is both ways", {5, 3}, {105, 3}},
        {"inbound follows", {5, 13}, {105, 16}},
        {"DCD flow is not offered", {5, 17}, {105, 3}},
        {"DTR flow is not offered", {5, 18}, {105, 16}},
        {"no flow control", {5, 1}, {105, 1}},
        {"break on", {5, 5}, {105, 5}},
        {"break query", {5, 4}, {105, 5}},
        {"break off", {5, 6}, {105, 6}},
        {"DTR off", {5, 9}, {105, 9}},
        {"DTR query", {5, 7}, {105, 9}},
        {"DTR on", {5, 8}, {105, 8}},
        {"RTS off", {5, 12}, {105, 12}},
        {"RTS query", {5, 10}, {105, 12}},
        {"RTS on", {5, 11}, {105, 11}},
        {"an unknown control value", {5, 42}, {}},
        {"line state mask", {10, 0x12}, {110, 0x12}},
        {"modem state mask", {11, 0x30}, {111, 0x30}},
        {"modem state mask too long", {11, 0x80, 0x80}, {111, 0x30}},
        {"the modem lines asked for", {7}, {107, kModemCts | kModemDsr}},
        {"our signature", {0}, Bytes{100} + Text("tcomcat test")},
        {"the client's signature", Bytes{0} + Text("pyserial"), {}},
        {"an unknown command", {42, 1}, {}},
        {"an answer code from the client", {101, 0, 0, 0, 0}, {}},
    };
    Agree();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(Sb(c.command)), c.answer.empty() ? Bytes{} : Sb(c.answer));
    }
    EXPECT_EQ(server.ClientSignature(), "pyserial");
    LineState expected;
    expected.baud = 0xffff;
    expected.dataBits = 7;
    expected.parity = Parity::Space;
    expected.stopBits = StopBits::Two;
    EXPECT_EQ(line.state, expected);
}

TEST_F(ComPort, IgnoresCommandsBeforeTheOptionIsAgreed) {
    EXPECT_EQ(Send(Sb({1, 0, 0, 0x4b, 0})), (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, DO, COM}));
    EXPECT_EQ(line.applied, 0);
    Send({IAC, WONT, COM, IAC, DONT, COM});
    EXPECT_TRUE(Send(Sb({2, 7})).empty());
    EXPECT_EQ(line.applied, 0);
}

// The line sees data and changes in the client's order: what came before a
// change is written before it, and a purge of what is to be sent drops it.
TEST_F(ComPort, DataReachesTheLineBeforeTheChangeThatFollows) {
    Agree();
    Send(Text("at 9600") + Sb({1, 0, 0, 0x4b, 0}) + Text("at 19200") + Sb({5, 9}) + Text("dtr off"));
    EXPECT_EQ(line.log, std::vector<std::string>({"send at 9600", "send at 19200"}));
    EXPECT_EQ(toLine, Text("dtr off"));
    EXPECT_EQ(line.state.baud, 19200u);

    toLine.clear();
    line.log.clear();
    Send(Text("stale") + Sb({12, 2}) + Text("fresh") + Sb({12, 1}) + Sb({12, 3}) + Sb({12, 4}));
    EXPECT_EQ(line.log,
              std::vector<std::string>({"purge to send", "send fresh", "purge received", "purge received to send"}));
    EXPECT_TRUE(toLine.empty());
}

TEST_F(ComPort, PurgeIsAnsweredWithWhatWasPurged) {
    Agree();
    EXPECT_EQ(Send(Sb({12, 1}) + Sb({12, 2}) + Sb({12, 3}) + Sb({12, 0})), Sb({112, 1}) + Sb({112, 2}) + Sb({112, 3}));
}

// A change of a modem line is told with its change bit, when the mask asks
// for the line or its change; the ring is told when it stops.
TEST_F(ComPort, TellsOfModemLineChangesTheMaskAsksFor) {
    Agree();
    const struct {
        const char *name;
        unsigned char mask;
        unsigned char lines;
        Bytes heard;
    } cases[] = {
        {"nothing changed", 0xff, kModemCts | kModemDsr, {}},
        {"CTS drops", 0xff, kModemDsr, Sb({107, kModemDsr | 0x01})},
        {"carrier comes", 0xff, kModemDsr | kModemCarrier, Sb({107, kModemDsr | kModemCarrier | 0x08})},
        {"a ring starts", 0xff, kModemDsr | kModemCarrier | kModemRing, Sb({107, 0xe0})},
        {"the ring stops", 0xff, kModemDsr | kModemCarrier, Sb({107, kModemDsr | kModemCarrier | 0x04})},
        {"carrier only: DSR drops unseen", kModemCarrier, kModemCarrier, {}},
        {"carrier only: it drops", kModemCarrier, 0, Sb({107, 0})},
        {"change bits only", 0x0f, kModemCts, Sb({107, 0x01})},
        {"change bits only: a ring starting has none", 0x0f, kModemCts | kModemRing, {}},
        {"no mask", 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (Send(Sb({11, c.mask})) != Sb({111, c.mask}))
            ADD_FAILURE() << "mask not answered";
        line.modem = c.lines;
        server.WatchLine();
        EXPECT_EQ(server.TakeForPeer(), c.heard);
    }
}

// Errors and a break in what the line received are told only as the line
// state mask asks, which starts empty.
TEST_F(ComPort, TellsOfReceiveErrorsTheMaskAsksFor) {
    Agree();
    line.errors = kLineBreak | kLineFraming;
    server.WatchLine();
    EXPECT_TRUE(server.TakeForPeer().empty());
    EXPECT_EQ(Send(Sb({10, kLineBreak | kLineOverrun})), Sb({110, kLineBreak | kLineOverrun}));
    line.errors = kLineBreak | kLineFraming;
    server.WatchLine();
    EXPECT_EQ(server.TakeForPeer(), Sb({106, kLineBreak}));
    server.WatchLine();
    EXPECT_TRUE(server.TakeForPeer().empty()) << "told once";
}

// While the client has suspended us nothing goes to it, neither data nor
// answers; on resume all of it goes, in order.
TEST_F(ComPort, HoldsEverythingWhileTheClientSuspends) {
    Agree();
    EXPECT_TRUE(Send(Sb({8})).empty());
    EXPECT_TRUE(server.Suspended());
    const Bytes data = {'h', 'i'};
    server.FromLocal(data.data(), data.size());
    EXPECT_TRUE(Send(Sb({2, 7})).empty());
    line.modem = 0;
    server.WatchLine();
    EXPECT_TRUE(server.TakeForPeer().empty());
    EXPECT_EQ(Send(Sb({9})), Text("hi") + Sb({102, 7}) + Sb({107, 0x03}));
    EXPECT_FALSE(server.Suspended());
}

TEST_F(ComPort, RestorePutsTheLineBackAsTheClientFoundIt) {
    line.state.baud = 115200;
    line.state.rts = false;
    const LineState found = line.state;
    ComPortServer fresh(line, "");
    Bytes out;
    const Bytes commands = Bytes{IAC, WILL, COM} + Sb({1, 0, 0, 0x4b, 0}) + Sb({5, 3}) + Sb({5, 5}) + Sb({5, 11});
    fresh.FromPeer(commands.data(), commands.size(), out);
    EXPECT_NE(line.state, found);
    fresh.Restore();
    EXPECT_EQ(line.state, found);
}

} // namespace
} // namespace tcomcat
