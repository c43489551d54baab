// Resources on POSIX: serial and console ports opened and destroyed by the
// thousand give back every descriptor they took (LeakSanitizer, in the
// sanitizer build, checks the memory), and the operations of every port
// allocate nothing from the heap.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "allocations.h"
#include "figures.h"
#include "leaks.h"
#include "load.h"
#include "loopback.h"
#include "support/child.h"
#include "support/pty.h"

namespace reliability {
namespace {

TEST(Resources, SerialPortsGiveBackTheirDevices) {
    support::Pty pty;
    ASSERT_TRUE(pty.Ok());
    ExpectNothingLeaked(Scaled(10000), [&](std::uint64_t i) {
        TSerial port;
        pty.NamePort(port.PortName);
        ASSERT_EQ(port.Initialize(), 1) << "port " << i;
        if (i % 2 == 1) {
            ASSERT_EQ(port.Initialize(), 1) << "an open port opened again gives back the first handle";
        }
    });
    // Opens that fail keep nothing either.
    ExpectNothingLeaked(Scaled(1000), [](std::uint64_t) {
        TSerial port;
        std::memcpy(port.PortName, "/dev/null", 10);
        EXPECT_EQ(port.Initialize(), 0) << "a file that is not a terminal is refused";
        TSerial missing;
        std::memcpy(missing.PortName, "/nonexistent", 13);
        EXPECT_EQ(missing.Initialize(), 0);
    });
}

TEST(Resources, ConsolePortsHoldNothing) {
    // The console's terminal is the process's, opened once on first use.
    TStdio first;
    first.BytesReady();
    ExpectNothingLeaked(Scaled(10000), [](std::uint64_t) {
        TStdio port;
        EXPECT_EQ(port.Initialize(), 1);
        EXPECT_EQ(port.Carrier(), 1);
        EXPECT_EQ(port.BytesReady(), port.BytesReady());
    });
}

// Runs every operation of an open port `rounds` times under the allocation
// count; `moveBytes` may feed the port so its reads find something.
void ExpectNoAllocation(TCom &port, const char *what, void (*feed)(TCom &)) {
    unsigned char data[300];
    for (unsigned i = 0; i < sizeof data; ++i)
        data[i] = static_cast<unsigned char>(i);
    unsigned char into[300];
    std::uint64_t operations = 0;
    std::uint64_t allocations;
    {
        AllocationCount count;
        for (int round = 0; round < 100; ++round) {
            feed(port);
            port.BytesReady();
            port.ReadByte();
            port.ReadBytes(into, sizeof into);
            port.BufferByte(data[0]);
            port.BufferBytes(data, sizeof data);
            port.UnbufferBytes();
            port.SendByte(data[1]);
            port.SendBytes(data, sizeof data);
            port.Carrier();
            port.ClearInbound();
            port.ClearOutbound();
            operations += 11;
        }
        allocations = count.Allocations();
    }
    figures::Add("resources", "operations checked for heap allocations", operations);
    figures::Add("resources", "heap allocations in operations", allocations);
    EXPECT_EQ(allocations, 0u) << what;
}

TEST(Resources, OperationsAllocateNothing) {
    {
        AllocationCount count;
        void *volatile block = std::malloc(16);
        std::free(block);
        ASSERT_EQ(count.Allocations(), 1u) << "the allocation hook does not see allocations";
    }
    {
        support::Pty pty;
        ASSERT_TRUE(pty.Ok());
        TSerial port;
        {
            AllocationCount count;
            pty.NamePort(port.PortName);
            ASSERT_EQ(port.Initialize(), 1);
            EXPECT_EQ(count.Allocations(), 0u) << "TSerial Initialize";
        }
        static int master;
        master = pty.Master();
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ExpectNoAllocation(port, "TSerial", [](TCom &) {
            unsigned char bytes[400] = {};
            [[maybe_unused]] ssize_t n = write(master, bytes, sizeof bytes);
            unsigned char drain[4096];
            while (read(master, drain, sizeof drain) > 0) {
            }
        });
    }
    {
        TcpPair pair;
        ASSERT_TRUE(pair.Open());
        static TTcpip *server;
        server = &pair.server;
        ExpectNoAllocation(pair.client, "TTcpip", [](TCom &) {
            unsigned char bytes[400] = {};
            server->SendBytes(bytes, sizeof bytes);
            unsigned char drain[2048];
            while (server->BytesReady() == 1)
                server->ReadBytes(drain, sizeof drain);
        });
        // Connecting to a dotted address and taking a client: no lookup.
        TTcpip listener;
        unsigned short port = Listen(listener);
        char loopback[] = "127.0.0.1";
        TTcpip client;
        AllocationCount count;
        EXPECT_EQ(client.ConnectServer(loopback, port), 1);
        for (int i = 0; i < 100000 && listener.WaitClient() == 0; ++i) {
        }
        EXPECT_EQ(count.Allocations(), 0u) << "TTcpip ConnectServer to a dotted address, WaitClient";
        listener.ClosePort();
    }
    {
        TPipe port;
        {
            AllocationCount count;
            ASSERT_EQ(port.Initialize(), 1);
            EXPECT_EQ(count.Allocations(), 0u) << "TPipe Initialize";
        }
        // The port's own far ends: what it sends comes back to it.
        TPipe loop;
        loop.ConnectServer(port.PeerReadHandle, port.PeerWriteHandle);
        static TPipe *far;
        far = &loop;
        ExpectNoAllocation(port, "TPipe", [](TCom &near) {
            unsigned char bytes[400] = {};
            far->SendBytes(bytes, sizeof bytes);
            unsigned char drain[4096];
            while (far->BytesReady() == 1)
                far->ReadBytes(drain, sizeof drain);
            static_cast<TPipe &>(near).Abort = 0;
        });
        // Those ends are the creating port's to close.
        loop.ReadHandle = support::NoHandle();
        loop.WriteHandle = support::NoHandle();
    }
}

} // namespace
} // namespace reliability
