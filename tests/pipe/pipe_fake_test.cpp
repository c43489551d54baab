// The pipe transport's algorithms over the scripted platform: what no real
// pipe does on demand (a write that takes part of the bytes, a write or peek
// that fails, Abort arriving between two writes).
#include <gtest/gtest.h>

#include <cstdint>

#include "fake/pipes.h"
#include "support/bytes.h"
#include "tcom/pipe.h"

namespace {

using fake::Bytes;
using platform::HANDLE;
using support::Field;
using support::Sequence;

// The fake records each call's arguments as integers, so a handle has to become one before it can
// be compared with the log.
std::uintptr_t Arg(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Every test starts from an emptied fake. The port is a member, so it is destroyed after TearDown,
// and the CloseHandle calls of its destructor enter the log later than the Reset there. The Reset
// in SetUp keeps them out of the next test.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    // A created port whose ends are the fake's first two pipes.
    TPipe &Created() {
        EXPECT_EQ(port.Initialize(), 1);
        // Drops the calls Initialize made, so the counts and argument lists of a test begin with
        // its own first call. The handles stay in the port and still name the fake's pipes.
        fake::Reset();
        return port;
    }
    // Pipe 1 is the outbound one because Initialize creates the inbound pipe first. A change of
    // that order breaks both accessors.
    fake::File &Outbound() { return fake::FileAt(fake::PipeWriteEnd(1)); }
    fake::File &Inbound() { return fake::FileAt(fake::PipeReadEnd(0)); }
    // Puts the bytes straight into OutBuffer, past BufferByte, so that nothing is written out on
    // the way. The caller must keep within the buffer; the tests use 100 bytes, below the 128 at
    // which BufferByte writes out.
    void Fill(const Bytes &bytes) {
        std::copy(bytes.begin(), bytes.end(), port.OutBuffer);
        port.OutCount = static_cast<unsigned short>(bytes.size());
    }

    TPipe port;
};

// ---- Not open -------------------------------------------------------------------

TEST_F(PipeTest, APortNeverOpenedMakesNoPlatformCall) {
    {
        // The inner scope ends the port's life before the log is checked, so the destructor is
        // held to making no call as well.
        TPipe idle;
        // BytesReady itself stores only 0 or 1 in the other tests, so a 7 that survives shows that
        // it stored nothing.
        idle.Abort = 7;
        unsigned char data[4] = {1, 2, 3, 4};
        EXPECT_EQ(idle.BytesReady(), 0);
        EXPECT_EQ(idle.Abort, 7) << "BytesReady left Abort alone";
        // With Abort still raised, the sends below would be silent for that reason and prove
        // nothing about a closed port.
        idle.Abort = 0;
        EXPECT_EQ(idle.ReadByte(), 0);
        EXPECT_EQ(idle.ReadBytes(data, 4), 0);
        idle.SendByte(9);
        idle.SendBytes(data, 4);
        idle.SendBytes(data, 0);
        idle.BufferByte(5);
        idle.UnbufferBytes();
        idle.ClearInbound();
        EXPECT_EQ(idle.Carrier(), 1);
        EXPECT_EQ(idle.OutCount, 1) << "BufferByte stores whether the port is open or not";
        idle.ClearOutbound();
        EXPECT_EQ(idle.OutCount, 0);
    }
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // log.
    EXPECT_TRUE(fake::Log().empty()) << "first call: " << fake::Log().front().name;
}

// ---- Opening --------------------------------------------------------------------

TEST_F(PipeTest, InitializeCreatesTheInboundPipeFirstAndOnlyThePeerEndsAreInherited) {
    // Values a fresh port would not have, to show at the end that opening resets neither the flag
    // nor the count of buffered bytes.
    port.Abort = 3;
    port.OutCount = 2;
    ASSERT_EQ(port.Initialize(), 1);
    EXPECT_EQ(Field(port.ReadHandle), fake::PipeReadEnd(0));
    EXPECT_EQ(Field(port.PeerWriteHandle), fake::PipeWriteEnd(0));
    EXPECT_EQ(Field(port.PeerReadHandle), fake::PipeReadEnd(1));
    EXPECT_EQ(Field(port.WriteHandle), fake::PipeWriteEnd(1));
    EXPECT_TRUE(fake::Inheritable(port.PeerReadHandle));
    EXPECT_TRUE(fake::Inheritable(port.PeerWriteHandle));
    EXPECT_FALSE(fake::Inheritable(port.ReadHandle));
    EXPECT_FALSE(fake::Inheritable(port.WriteHandle));
    for (const fake::Call &call : fake::Calls("CreatePipe"))
        EXPECT_EQ(call.args.at(2), 0u) << "the system's default size";
    EXPECT_EQ(port.Abort, 3);
    EXPECT_EQ(port.OutCount, 2);
}

// Initialize undoes nothing when it fails. The handles it had obtained stay in the fields, the
// others stay invalid, and the destructor closes exactly those that are set.
TEST_F(PipeTest, AFailedInitializeLeavesWhatItCreatedForTheDestructor) {
    struct Case {
        const char *what;
        // Index in order of creation: 0 is the inbound pipe, 1 the outbound.
        int failingPipe;         // -1: none
        bool inboundPeerRefused; // SetHandleInformation on the inbound peer end fails
        bool outboundPeerRefused;
        // Pipes that were really made. The third case has 1, not 2, because the inbound peer end
        // is made inheritable before the outbound pipe is created.
        int pipesCreated;
    };
    const Case cases[] = {
        {"inbound pipe fails", 0, false, false, 0},
        {"outbound pipe fails", 1, false, false, 1},
        {"inbound peer end cannot be inherited", -1, true, false, 1},
        {"outbound peer end cannot be inherited", -1, false, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake::Reset();
        std::vector<std::uintptr_t> expectedClosed;
        {
            // Destroyed at the end of this scope, so that the closes are in the log when they are
            // compared below.
            TPipe p;
            if (c.failingPipe >= 0)
                fake::FailCreatePipe(c.failingPipe);
            if (c.inboundPeerRefused)
                fake::FailSetHandleInformation(fake::PipeWriteEnd(0));
            if (c.outboundPeerRefused)
                fake::FailSetHandleInformation(fake::PipeReadEnd(1));
            EXPECT_EQ(p.Initialize(), 0);
            // A refused CreatePipe is logged too: when the outbound pipe fails, one success and
            // one failure make 2 calls, while a refused inheritance on the inbound end leaves 1.
            EXPECT_EQ(fake::Count("CreatePipe"), c.pipesCreated + (c.failingPipe >= 0 ? 1 : 0));
            HANDLE none = INVALID_HANDLE_VALUE;
            EXPECT_EQ(Field(p.ReadHandle), c.pipesCreated >= 1 ? fake::PipeReadEnd(0) : none);
            EXPECT_EQ(Field(p.PeerWriteHandle), c.pipesCreated >= 1 ? fake::PipeWriteEnd(0) : none);
            EXPECT_EQ(Field(p.PeerReadHandle), c.pipesCreated >= 2 ? fake::PipeReadEnd(1) : none);
            EXPECT_EQ(Field(p.WriteHandle), c.pipesCreated >= 2 ? fake::PipeWriteEnd(1) : none);
            // The order of this list is the order in which the destructor closes, and the
            // comparison below depends on it. With only the inbound pipe made, it yields
            // ReadHandle, then PeerWriteHandle.
            for (HANDLE h : {p.ReadHandle, p.WriteHandle, p.PeerReadHandle, p.PeerWriteHandle})
                if (h != none)
                    expectedClosed.push_back(Arg(h));
        }
        EXPECT_EQ(fake::Arguments("CloseHandle", 0), expectedClosed);
    }
}

TEST_F(PipeTest, ConnectServerAdoptsTheTwoHandlesAndTestsNothing) {
    HANDLE read = reinterpret_cast<HANDLE>(std::uintptr_t{41});
    HANDLE write = reinterpret_cast<HANDLE>(std::uintptr_t{42});
    port.Abort = 1;
    EXPECT_EQ(port.ConnectServer(read, write), 1);
    EXPECT_EQ(Field(port.ReadHandle), read);
    EXPECT_EQ(Field(port.WriteHandle), write);
    EXPECT_EQ(Field(port.PeerReadHandle), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Field(port.PeerWriteHandle), INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.Abort, 1);
    // Any call made to examine the two handles would have been logged, so a wrong handle shows
    // only when the port is first used.
    EXPECT_TRUE(fake::Log().empty());
}

TEST_F(PipeTest, TheDestructorClosesOwnEndsFirstAndWritesNothing) {
    {
        TPipe p;
        ASSERT_EQ(p.Initialize(), 1);
        // Leaves one byte in the buffer. Destroying the port drops it, so an application that
        // wants it sent must call UnbufferBytes first.
        p.BufferByte('x');
        fake::Reset();
    }
    EXPECT_EQ(fake::Count("WriteFile"), 0);
    EXPECT_EQ(fake::Arguments("CloseHandle", 0),
              (std::vector<std::uintptr_t>{Arg(fake::PipeReadEnd(0)), Arg(fake::PipeWriteEnd(1)),
                                           Arg(fake::PipeReadEnd(1)), Arg(fake::PipeWriteEnd(0))}));
}

// ---- Peeking and reading ---------------------------------------------------------

TEST_F(PipeTest, BytesReadyPeeksWithoutTakingAndClearsAbort) {
    Created();
    port.Abort = 1;
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Abort, 0) << "a peek that succeeds clears an Abort the application set";
    Inbound().reads.push_back({'h', 'i'});
    // Two bytes wait and the answer is still 1: the result is a yes or no, not a count.
    EXPECT_EQ(port.BytesReady(), 1);
    EXPECT_EQ(port.ReadByte(), 'h') << "the peek consumed nothing";
    fake::Call peek = fake::Calls("PeekNamedPipe").front();
    EXPECT_EQ(peek.args, (std::vector<std::uintptr_t>{Arg(fake::PipeReadEnd(0)), 0, 0, 0, 1, 0}))
        << "no buffer, no copy count, only the total waiting";
}

TEST_F(PipeTest, AFailedPeekSetsAbortWhichStopsOutputButNotBufferByte) {
    Created();
    Inbound().peekFails = true;
    // With a byte waiting, the 0 below can come only from the failed peek, not from an empty pipe.
    Inbound().reads.push_back({'x'});
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Abort, 1);
    unsigned char data[3] = {1, 2, 3};
    port.SendBytes(data, 3);
    port.SendByte(4);
    port.BufferBytes(data, 3);
    EXPECT_EQ(port.OutCount, 0) << "BufferBytes stores nothing under Abort";
    // Unlike BufferBytes, BufferByte stores even under Abort. The byte then stays in the buffer,
    // since UnbufferBytes writes nothing while Abort is set.
    port.BufferByte(5);
    EXPECT_EQ(port.OutCount, 1);
    port.UnbufferBytes();
    EXPECT_EQ(fake::Count("WriteFile"), 0);
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Abort, 1) << "set again by every BytesReady whose peek fails";
}

TEST_F(PipeTest, ReadBytesIsOneReadOfWhatHasArrived) {
    Created();
    Inbound().reads.push_back({7, 8, 9});
    unsigned char got[10] = {};
    // Ten bytes are asked for and three have arrived: the port returns 3 and does not read again
    // to fill the rest.
    EXPECT_EQ(port.ReadBytes(got, 10), 3);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{7, 8, 9}));
    EXPECT_EQ(fake::Arguments("ReadFile", 1), (std::vector<std::uintptr_t>{10}));
    EXPECT_EQ(port.ReadBytes(got, 0), 0);
    EXPECT_EQ(fake::Arguments("ReadFile", 1), (std::vector<std::uintptr_t>{10, 0}))
        << "a maximum of 0 goes to the read";
}

// A failed read returns 0 and raises no flag, so the result alone does not tell a failure from a
// zero byte or an empty read. BytesReady is the call that reports trouble on the inbound side.
TEST_F(PipeTest, AFailedReadDeliversNothingAndLeavesAbortAlone) {
    Created();
    Inbound().readFails = true;
    unsigned char got[4] = {};
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadBytes(got, 4), 0);
    EXPECT_EQ(port.Abort, 0);
    port.Abort = 1;
    Inbound().readFails = false;
    Inbound().reads.push_back({'z'});
    EXPECT_EQ(port.ReadByte(), 'z') << "reads take no notice of Abort";
}

TEST_F(PipeTest, ClearInboundDiscardsWhatWaitsWithoutWaitingForMore) {
    Created();
    // More than one read can take: 3000 bytes go as 2048 and then the remaining 952. A second
    // request for 2048 could wait on a real pipe for bytes that never come.
    Inbound().reads.push_back(Sequence(3000));
    port.Abort = 1;
    // Stands for buffered output, which clearing the inbound side must not touch.
    port.OutCount = 5;
    port.ClearInbound();
    EXPECT_EQ(fake::Arguments("ReadFile", 1), (std::vector<std::uintptr_t>{2048, 952}))
        << "no read asks for more than the peek counted";
    EXPECT_EQ(port.Abort, 1);
    EXPECT_EQ(port.OutCount, 5);
    port.Abort = 0;
    EXPECT_EQ(port.BytesReady(), 0);

    fake::Reset();
    port.ClearInbound();
    EXPECT_EQ(fake::Count("ReadFile"), 0) << "an empty pipe is not read";
    Inbound().peekFails = true;
    port.ClearInbound();
    EXPECT_EQ(fake::Count("ReadFile"), 0);
    EXPECT_EQ(port.Abort, 0) << "only BytesReady reports a failed peek";
}

// ---- Writing -------------------------------------------------------------------

TEST_F(PipeTest, APartialWriteIsFollowedAtOnceByTheRest) {
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "UnbufferBytes" : "SendBytes");
        Created();
        // Each entry is what one write takes; once the list is used up, a write takes all it is
        // given. So 100 leaves 40, the 0 leaves 40 again, 25 leaves 15, and the fourth write takes
        // those.
        Outbound().takes = {60, 0, 25};
        Bytes data = Sequence(100);
        if (buffered) {
            Fill(data);
            port.UnbufferBytes();
            EXPECT_EQ(port.OutCount, 0);
        } else {
            port.SendBytes(data.data(), 100);
        }
        EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{100, 40, 40, 15}));
        EXPECT_EQ(Outbound().written, data);
        // A write that takes nothing is repeated without a pause, so the 0 in the script costs one
        // more call and no delay.
        EXPECT_EQ(fake::Count("Sleep"), 0);
        EXPECT_EQ(port.Abort, 0);
    }
}

TEST_F(PipeTest, SendByteRetriesUntilTheByteIsTaken) {
    Created();
    // Two writes take nothing and the third, past the end of the script, takes the byte. A write
    // that succeeds with 0 bytes is not an error.
    Outbound().takes = {0, 0};
    port.SendByte('q');
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{1, 1, 1}));
    EXPECT_EQ(Outbound().written, Bytes{'q'});
}

TEST_F(PipeTest, AFailedWriteSetsAbortAndEndsTheWriteLoop) {
    for (const char *operation : {"SendByte", "SendBytes", "UnbufferBytes"}) {
        SCOPED_TRACE(operation);
        Created();
        const std::string op = operation;
        Bytes data = Sequence(100);
        if (op == "SendByte") {
            Outbound().takes = {-1};
            port.SendByte('a');
        } else if (op == "SendBytes") {
            // A -1 makes the write fail. The first call takes 30 of the 100 bytes, the second asks
            // for 70 and fails, which gives the two writes counted below.
            Outbound().takes = {30, -1};
            port.SendBytes(data.data(), 100);
        } else {
            Outbound().takes = {30, -1};
            Fill(data);
            port.UnbufferBytes();
            EXPECT_EQ(port.OutCount, 70);
            // The second argument is the first value of the sequence: bytes 30 to 99 have moved
            // down to index 0.
            EXPECT_EQ(Bytes(port.OutBuffer, port.OutBuffer + 70), Sequence(70, 30))
                << "the bytes not written wait at the front";
        }
        EXPECT_EQ(port.Abort, 1);
        EXPECT_EQ(fake::Count("WriteFile"), op == "SendByte" ? 1 : 2);
        port.SendBytes(data.data(), 10);
        port.UnbufferBytes();
        EXPECT_EQ(fake::Count("WriteFile"), op == "SendByte" ? 1 : 2) << "nothing more is written under Abort";
        // Initialize leaves Abort as it is, so without this the next round would start with its
        // output stopped.
        port.Abort = 0;
    }
}

TEST_F(PipeTest, AbortStoppingAWriteOutKeepsTheRestForTheNextOne) {
    Created();
    Outbound().takes = {50};
    Bytes data = Sequence(128);
    // Raises Abort as soon as the first WriteFile is done, as an application might from elsewhere.
    // That write succeeds, so the loop must look at Abort between writes to stop here.
    fake::AbortAfter(port, "WriteFile", 1);
    for (unsigned char byte : data)
        port.BufferByte(byte);
    EXPECT_EQ(fake::Count("WriteFile"), 1) << "the 128th byte wrote the buffer out, and Abort stopped it";
    // 128 bytes less the 50 taken. They must move to the front, because the next BufferByte stores
    // at OutCount.
    ASSERT_EQ(port.OutCount, 78);
    EXPECT_EQ(Bytes(port.OutBuffer, port.OutBuffer + 78), Sequence(78, 50));

    port.Abort = 0;
    port.BufferByte(0xAA);
    EXPECT_EQ(port.OutCount, 79);
    port.UnbufferBytes();
    EXPECT_EQ(port.OutCount, 0);
    Bytes expected = data;
    expected.push_back(0xAA);
    EXPECT_EQ(Outbound().written, expected) << "every byte written exactly once, in order";
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{128, 79}));
}

TEST_F(PipeTest, CountsAtTheEdges) {
    Created();
    // A count of 0 still reaches the platform here, so the pointer may be null. UnbufferBytes
    // differs: it returns before any write when nothing is buffered.
    port.SendBytes(nullptr, 0);
    EXPECT_EQ(fake::Arguments("WriteFile", 1), (std::vector<std::uintptr_t>{0})) << "one write of zero bytes";
    port.UnbufferBytes();
    EXPECT_EQ(fake::Count("WriteFile"), 1) << "an empty buffer makes no write";
    fake::Reset();
    Bytes data = Sequence(65535);
    port.SendBytes(data.data(), 65535);
    EXPECT_EQ(Outbound().written, data);
}

TEST_F(PipeTest, ReplacingUnbufferBytesChangesWhatAFullBufferCalls) {
    struct Counting : TPipe {
        int calls = 0;
        void UnbufferBytes() override {
            ++calls;
            // The replacement has to empty the buffer itself, since BufferByte counts on room
            // being there after the call.
            OutCount = 0;
        }
    } counting;
    for (int i = 0; i < 256; ++i)
        counting.BufferByte(static_cast<unsigned char>(i));
    Bytes data = Sequence(128);
    counting.BufferBytes(data.data(), 128);
    // The single bytes fill the buffer at the 128th and the 256th, and the block of 128 fills it
    // once more. Both ways of buffering go through the virtual call.
    EXPECT_EQ(counting.calls, 3);
}

TEST_F(PipeTest, CarrierIsAlwaysUp) {
    EXPECT_EQ(port.Carrier(), 1);
    Created();
    port.Abort = 1;
    EXPECT_EQ(port.Carrier(), 1);
    // The log was emptied inside Created, so this covers the query made under Abort: Carrier
    // answers without asking the platform.
    EXPECT_TRUE(fake::Log().empty());
}

} // namespace
