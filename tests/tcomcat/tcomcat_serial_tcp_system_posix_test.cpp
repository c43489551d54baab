// tcomcat serial:PTY tcp:... : a serial line shared with a TCP server, over a
// pseudo-terminal pair that socat provides.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "harness_posix.h"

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
    Bytes toLine = Pattern(2 << 20, 11);
    Bytes toServer = Pattern(2 << 20, 12);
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

// A program behind a device that goes: cat then exits by itself, with status
// 0, at the end of its input, but it was the device's going that ended the
// bridge, and tcomcat says so whichever side comes first on the command line.
TEST(SerialProgram, DeviceThatGoesEndsWithItsStatusBeforeAPrograms) {
    for (bool serialFirst : {true, false}) {
        PtyPair ptys;
        if (ptys.first.empty())
            GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
        std::string serial = "serial:" + ptys.first;
        Process tcomcat(serialFirst ? std::vector<std::string>{Tcomcat(), "-v", serial, "exec:cat"}
                                    : std::vector<std::string>{Tcomcat(), "-v", "exec:cat", serial});
        int line = OpenRaw(ptys.second);
        ASSERT_GE(line, 0);
        EXPECT_EQ(Exchange(line, Text("echo"), 4), Text("echo")) << tcomcat.Stderr();
        close(line);
        ptys.Close();
        EXPECT_EQ(tcomcat.Wait(), 3) << (serialFirst ? "serial first: " : "program first: ") << tcomcat.Stderr();
    }
}

// The line settings as the device holds them while tcomcat bridges it, read
// through a descriptor the test opened first (tcomcat holds the device
// exclusively), and the device's own settings back once tcomcat is done.
TEST_F(SerialTcp, AppliesTheSettingsAskedForAndPutsTheLineBack) {
    int held = open(ptys.first.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    termios found;
    ASSERT_EQ(tcgetattr(held, &found), 0);
    struct Case {
        const char *settings;
        std::function<bool(const termios &)> holds;
    };
    auto flow = [](const termios &t) { return t.c_iflag & (IXON | IXOFF); };
    const Case cases[] = {
        {",9600", [&](const termios &t) { return cfgetospeed(&t) == B9600 && !(t.c_cflag & CRTSCTS) && !flow(t); }},
        {",9600,8N1,none", [&](const termios &t) { return !(t.c_cflag & CRTSCTS) && !flow(t); }},
        {",9600,8N1,rtscts", [&](const termios &t) { return (t.c_cflag & CRTSCTS) && !flow(t); }},
        {",19200,8N2,xonxoff",
         [&](const termios &t) {
             return cfgetospeed(&t) == B19200 && (t.c_cflag & CSTOPB) && !(t.c_cflag & CRTSCTS) &&
                    flow(t) == (IXON | IXOFF);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        Process tcomcat({Tcomcat(), "serial:" + ptys.first + c.settings, "tcp:127.0.0.1:" + std::to_string(port)});
        int connection = Accept(server);
        ASSERT_GE(connection, 0) << tcomcat.Stderr();
        termios now;
        ASSERT_EQ(tcgetattr(held, &now), 0);
        EXPECT_TRUE(c.holds(now));
        EXPECT_EQ(tcomcat.Stderr(), "") << "a pseudo-terminal takes these";
        close(connection);
        EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
        termios after;
        ASSERT_EQ(tcgetattr(held, &after), 0);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
        EXPECT_EQ(after.c_cflag, found.c_cflag);
        EXPECT_EQ(after.c_iflag, found.c_iflag);
    }
    close(held);
}

// A pseudo-terminal always has 8 data bits and no parity: asked for 7E1, it
// keeps 8N1, and tcomcat says so (and bridges all the same).
TEST_F(SerialTcp, SaysWhichSettingsTheDeviceDidNotTake) {
    Process tcomcat({Tcomcat(), "serial:" + ptys.first + ",9600,7E1", "tcp:127.0.0.1:" + std::to_string(port)});
    int connection = Accept(server);
    ASSERT_GE(connection, 0) << tcomcat.Stderr();
    EXPECT_TRUE(tcomcat.Says("did not take 7E1 (it keeps 8N1)")) << tcomcat.Stderr();
    EXPECT_EQ(tcomcat.Stderr().find("baud"), std::string::npos) << tcomcat.Stderr();
    close(connection);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
}

// /dev/serial/by-id names are longer than the port's 16 characters: the
// link is opened as the device it names.
TEST_F(SerialTcp, OpensALongNameAsTheDeviceItNames) {
    std::string dir = TempPath("by-id");
    std::string link = dir + "/usb-Example_Serial_Adapter_0123456789-if00-port0";
    ASSERT_EQ(system(("mkdir -p " + dir + " && ln -sf " + ptys.first + " " + link).c_str()), 0);
    Process tcomcat({Tcomcat(), "-v", "serial:" + link + ",9600", "tcp:127.0.0.1:" + std::to_string(port)});
    int connection = Accept(server);
    ASSERT_GE(connection, 0) << tcomcat.Stderr();
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    WriteAll(line, Text("by id"));
    EXPECT_EQ(Exchange(connection, {}, 5), Text("by id"));
    EXPECT_NE(tcomcat.Stderr().find(link + " (" + ptys.first + ")"), std::string::npos) << tcomcat.Stderr();
    close(connection);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    close(line);
    Process missing({Tcomcat(), "serial:" + dir + "/usb-Example_Serial_Adapter_that_is_not_there", "exec:cat"});
    EXPECT_EQ(missing.Wait(), 1);
    EXPECT_NE(missing.Stderr().find("No such file or directory"), std::string::npos) << missing.Stderr();
    system(("rm -rf " + dir).c_str());
}

// The device side is a program that talks to a serial port through pyserial,
// as users write them; a TCP client reaches it through tcomcat.
TEST(SerialPyserial, ClientReachesADeviceProgram) {
    const char *python = "/usr/bin/python3";
    if (access(python, X_OK) != 0 || Process({python, "-c", "import serial"}).Wait() != 0)
        GTEST_SKIP() << "pyserial (python3-serial) is not installed";
    PtyPair ptys;
    if (ptys.first.empty())
        GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
    const char *device = R"(
import serial, sys
line = serial.Serial(sys.argv[1], 9600, timeout=10)
print('ready', file=sys.stderr, flush=True)
request = line.readline()
line.write(b'device got ' + request)
line.flush()
)";
    Process program({python, "-c", device, ptys.second});
    // pyserial empties the device's input when it opens it.
    ASSERT_TRUE(program.Says("ready")) << program.Stderr();
    std::uint16_t port = FreePort();
    Process tcomcat(
        {Tcomcat(), "--once", "tcp-listen:127.0.0.1:" + std::to_string(port), "serial:" + ptys.first + ",9600"});
    int client = Connect(port);
    ASSERT_GE(client, 0) << tcomcat.Stderr();
    EXPECT_EQ(Exchange(client, Text("status?\n"), 19), Text("device got status?\n"));
    EXPECT_EQ(program.Wait(), 0) << program.Stderr();
    close(client);
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
}

} // namespace
