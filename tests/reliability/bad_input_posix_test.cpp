// Bad input that only POSIX hands out: files and descriptors that are not
// what a port expects, line settings on a pseudo-terminal, and the largest
// counts against a far end read and written through its descriptor.
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bad_input.h"
#include "loopback.h"
#include "platform/posix/handles.h"
#include "support/child.h"
#include "support/pty.h"
#include "support/read_fd_posix.h"

namespace reliability {
namespace {

using support::Pattern;

// The largest counts on a connected port: 65535 bytes sent at once arrive
// whole; 65535 buffered leave in 511 full buffers with 127 held; a read of
// up to 65535 takes at most one delivery.
template <class Port>
void LargestCounts(Port &port, int peerFd, std::size_t deliveryLimit) {
    std::vector<unsigned char> data = Pattern(65535);
    // The peer reads on its own thread while the port sends, since SendBytes may have to wait for
    // room when the link cannot hold all 65535 bytes.
    std::thread reader([&] { EXPECT_TRUE(support::ReadFromFd(peerFd, 65535) == data) << "SendBytes of 65535"; });
    port.SendBytes(data.data(), 65535);
    // Joined before the next round, so that two readers never take bytes from the same descriptor.
    reader.join();
    // 511 full buffers of 128 bytes make 65408, which is 65535 less the 127 still held. The second
    // reader asks for just those, because the held bytes do not reach it.
    std::vector<unsigned char> expected(data.begin(), data.begin() + 65535 - 127);
    std::thread reader2(
        [&] { EXPECT_TRUE(support::ReadFromFd(peerFd, expected.size()) == expected) << "BufferBytes of 65535"; });
    port.BufferBytes(data.data(), 65535);
    reader2.join();
    EXPECT_EQ(port.OutCount, 127);
    port.ClearOutbound();
    // 4000 is more than the limit of 2048 that both callers pass, so a read that took everything
    // at once would fail the upper bound below.
    ASSERT_EQ(write(peerFd, data.data(), 4000), 4000);
    std::vector<unsigned char> into(65535);
    unsigned short got = port.ReadBytes(into.data(), 65535);
    // The exact count depends on how much has been delivered when the read looks, so only the
    // range is fixed, and the comparison covers just the bytes that were returned.
    EXPECT_GE(got, 1);
    EXPECT_LE(got, deliveryLimit);
    EXPECT_EQ(std::memcmp(into.data(), data.data(), got), 0);
}

TEST(BadInput, SerialNamesOfFilesThatAreNoTerminal) {
    RunTable({
        {"PortName a directory", [] { ExpectRefused("/tmp"); }},
        {"PortName a file that is no terminal",
         [] {
             TSerial port;
             Name(port, "/dev/null");
             EXPECT_EQ(port.Initialize(), 0);
             // After the refusal the port is used as if it were open: queries answer 0, and the
             // setting and sending calls pass simply by returning.
             EXPECT_EQ(port.BytesReady(), 0);
             EXPECT_EQ(port.Carrier(), 0);
             port.SetParameters(9600, 8, 'N', 1);
             port.SetDTR(1);
             port.SetRTS(0);
             unsigned char byte = 1;
             port.SendBytes(&byte, 1);
         }},
    });
}

// Absurd line settings: the device still opens and bytes still pass both
// ways unchanged; a setting the line cannot carry leaves it as it was.
TEST(BadInput, AbsurdLineSettingsLeaveAWorkingLine) {
    struct Settings {
        unsigned long baud;
        unsigned short dataBits;
        unsigned char parity;
        unsigned short stopBits;
    };
    // Each row but the last strays in one setting from 9600, 8, 'N', 1; the last is all zeros. 263
    // is 0x107, which would pass for 7 data bits if it were cut to one byte.
    const Settings table[] = {{0, 8, 'N', 1},        {1, 8, 'N', 1},    {0xffffffffu, 8, 'N', 1}, {4000000, 8, 'N', 1},
                              {9600, 0, 'N', 1},     {9600, 4, 'N', 1}, {9600, 9, 'N', 1},        {9600, 263, 'N', 1},
                              {9600, 65535, 'N', 1}, {9600, 8, 'S', 1}, {9600, 8, 'e', 1},        {9600, 8, 0, 1},
                              {9600, 8, 0xff, 1},    {9600, 8, 'N', 0}, {9600, 8, 'N', 2},        {9600, 8, 'N', 65535},
                              {0, 0, 0, 0}};
    for (const Settings &s : table) {
        // Parity is printed as a number because some rows hold 0 or 0xff, which are no readable
        // characters.
        SCOPED_TRACE(testing::Message() << "baud " << s.baud << ", data bits " << s.dataBits << ", parity "
                                        << int{s.parity} << ", stop bits " << s.stopBits);
        // This loop does not go through RunTable, so it counts each row as a bad input itself.
        BadInput counted;
        // A new terminal for each row keeps the settings of one row from carrying over into the
        // next.
        tcom_test::Pty pty;
        ASSERT_TRUE(pty.Ok());
        TSerial port;
        // The settings go in twice: through the fields that are in place when Initialize opens the
        // device, and through SetParameters on the open line.
        port.BaudRate = static_cast<std::uint32_t>(s.baud);
        port.DataBits = s.dataBits;
        port.Parity = s.parity;
        port.StopBits = s.stopBits;
        pty.NamePort(port.PortName);
        ASSERT_EQ(port.Initialize(), 1);
        port.SetParameters(s.baud, s.dataBits, s.parity, s.stopBits);
        // Bytes that a terminal line can translate, act on or swallow when it is not raw: carriage
        // return and line feed, interrupt, the XON and XOFF flow control pair, and erase. 0x00 and
        // 0xff show that all eight bits pass.
        unsigned char out[] = {0x00, '\r', '\n', 0x03, 0x11, 0x13, 0x7f, 0xff};
        port.SendBytes(out, sizeof out);
        std::vector<unsigned char> got = pty.Receive(sizeof out);
        EXPECT_TRUE(got == std::vector<unsigned char>(out, out + sizeof out)) << "port to peer";
        ASSERT_EQ(write(pty.Master(), out, sizeof out), static_cast<ssize_t>(sizeof out));
        unsigned char in[sizeof out] = {};
        std::size_t have = 0;
        // One read may return only part of the eight bytes, so the loop asks for what is still
        // missing and never stores past the end of the array.
        while (have < sizeof out)
            have += port.ReadBytes(in + have, static_cast<unsigned short>(sizeof out - have));
        EXPECT_EQ(std::memcmp(in, out, sizeof out), 0) << "peer to port";
    }
}

TEST(BadInput, SerialCounts) {
    RunTable({
        {"TSerial null pointer with count 0, and the largest counts",
         [] {
             tcom_test::Pty pty;
             ASSERT_TRUE(pty.Ok());
             TSerial port;
             pty.NamePort(port.PortName);
             ASSERT_EQ(port.Initialize(), 1);
             port.SendBytes(nullptr, 0);
             port.BufferBytes(nullptr, 0);
             EXPECT_EQ(port.OutCount, 0);
             unsigned char byte = 'x';
             // The byte is sent before the read of 0, so that there is something the read could
             // wrongly consume.
             ASSERT_EQ(write(pty.Master(), &byte, 1), 1);
             EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
             EXPECT_EQ(port.BytesReady(), 1) << "a read of 0 keeps what arrived";
             // Taking the byte out leaves the line empty for LargestCounts, which compares what it
             // reads from the first byte of its own data.
             EXPECT_EQ(port.ReadByte(), 'x');
             LargestCounts(port, pty.Master(), 2048);
         }},
    });
}

TEST(BadInput, TcpHandlesAndCounts) {
    RunTable({
        {"adopting a handle that is a pipe, not a socket",
         [] {
             int ends[2];
             ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
             // With the write end closed no data can ever come, so the read has to return 0 and
             // not wait.
             close(ends[1]);
             TTcpip port;
             // Adopting succeeds without testing the handle. The first read finds out, which is
             // why Carrier is asked only after it.
             ASSERT_EQ(port.Initialize(0, static_cast<unsigned short>(ends[0])), 1);
             unsigned char byte;
             EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
             EXPECT_EQ(port.Carrier(), 0);
         }},
        {"adopting a handle that is not open",
         [] {
             TTcpip port;
             ASSERT_EQ(port.Initialize(0, 65535), 1);
             unsigned char byte = 1;
             EXPECT_EQ(port.BytesReady(), 0);
             EXPECT_EQ(port.Carrier(), 0);
             port.SendBytes(&byte, 1);
             port.Socket = 0; // never ours to close
         }},
        {"null pointer with count 0, and the largest counts",
         [] {
             TcpPair pair;
             ASSERT_TRUE(pair.Open());
             pair.client.SendBytes(nullptr, 0);
             pair.client.BufferBytes(nullptr, 0);
             EXPECT_EQ(pair.client.OutCount, 0);
             unsigned char byte = 'y';
             // A TCP read of 0 still waits for input, so the byte must be sent first. Once that
             // read returns the byte has arrived, and BytesReady can be expected to be exactly 1.
             pair.server.SendBytes(&byte, 1);
             EXPECT_EQ(pair.client.ReadBytes(nullptr, 0), 0);
             EXPECT_EQ(pair.client.BytesReady(), 1) << "a read of 0 keeps what arrived";
             EXPECT_EQ(pair.client.ReadByte(), 'y');
             // The far end is driven through its bare descriptor, past the server port's own
             // buffering.
             int peer = FdOf(pair.server);
             LargestCounts(pair.client, peer, 2048);
         }},
    });
}

TEST(BadInput, PipeHandlesAndCounts) {
    RunTable({
        {"ConnectServer with handles that are not pipes: /dev/null",
         [] {
             // Reading the null device gives end of file at once and writing to it succeeds, so
             // neither direction can block.
             int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             TPipe port;
             EXPECT_EQ(port.ConnectServer(platform::HandleOf(fd), platform::HandleOf(fd)), 1);
             unsigned char byte = 1;
             EXPECT_EQ(port.BytesReady(), 0);
             EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
             port.SendBytes(&byte, 1);
             // The same descriptor stands in both handles. Clearing one leaves it in ReadHandle
             // alone, so that closing the port's handles meets it once.
             port.WriteHandle = support::NoHandle();
         }},
        {"ConnectServer with handles that are not open",
         [] {
             TPipe port;
             // ConnectServer returns 1 for these too: it takes handles as given, and a bad one
             // shows only at the first peek or write.
             EXPECT_EQ(port.ConnectServer(platform::HandleOf(1 << 30), platform::HandleOf(1 << 30)), 1);
             unsigned char byte = 1;
             EXPECT_EQ(port.BytesReady(), 0);
             EXPECT_EQ(port.Abort, 1) << "the failed peek tells";
             EXPECT_EQ(port.ReadByte(), 0);
             EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
             // Lowered again so that the Abort seen after SendBytes can only come from the failed
             // write.
             port.Abort = 0;
             port.SendBytes(&byte, 1);
             EXPECT_EQ(port.Abort, 1) << "the failed write tells";
             // Neither number belongs to this port, so both are taken out before the port goes
             // away.
             port.ReadHandle = support::NoHandle();
             port.WriteHandle = support::NoHandle();
         }},
        {"null pointer with count 0, and the largest counts",
         [] {
             TPipe port;
             ASSERT_EQ(port.Initialize(), 1);
             port.SendBytes(nullptr, 0);
             port.BufferBytes(nullptr, 0);
             EXPECT_EQ(port.OutCount, 0);
             // Nothing has been sent yet: on a pipe a read of 0 returns at once, where a TCP port
             // would wait for input.
             EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
             // The far ends as a test would hold them: read what the port
             // sends, write what it reads.
             int far = platform::FdOf(port.PeerReadHandle);
             int farWrite = platform::FdOf(port.PeerWriteHandle);
             // The same rounds as in LargestCounts, written out because a pipe has a separate
             // descriptor for each direction.
             std::vector<unsigned char> data = Pattern(65535);
             std::thread reader([&] { EXPECT_TRUE(support::ReadFromFd(far, 65535) == data) << "SendBytes of 65535"; });
             port.SendBytes(data.data(), 65535);
             reader.join();
             // Only the number of bytes is compared in this round, 65408 of them; the content was
             // checked in the round before.
             std::thread reader2([&] { EXPECT_EQ(support::ReadFromFd(far, 65535 - 127).size(), 65535u - 127); });
             port.BufferBytes(data.data(), 65535);
             reader2.join();
             EXPECT_EQ(port.OutCount, 127);
             ASSERT_EQ(write(farWrite, data.data(), 3000), 3000);
             std::vector<unsigned char> into(65535);
             // One read must return all 3000 bytes, more than the 2048 that the serial and TCP
             // cases allow for a single delivery.
             EXPECT_EQ(port.ReadBytes(into.data(), 65535), 3000);
         }},
    });
}

} // namespace
} // namespace reliability
