// What the pipe port relies on from the POSIX platform layer, through the
// library: no SIGPIPE ever reaches the process, reads and writes resume after
// a signal, descriptors made non-blocking still wait, and only the peer ends
// survive exec.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "support/child.h"
#include "support/read_fd_posix.h"
#include "tcom/pipe.h"

namespace {

using support::Bytes;
using support::Pattern;

using platform::FdOf;
using platform::HandleOf;

// With a null set pthread_sigmask changes nothing and only reports the mask of the calling thread,
// so these helpers must run on the thread that writes.
bool Blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// A signal stays pending only while it is blocked, so this is meaningful mainly between
// Block(signal, true) and Block(signal, false).
bool Pending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

// Adds or removes this one signal and leaves the rest of the mask alone. Unblocking a signal that
// is pending delivers it before the call returns.
void Block(int signal, bool block) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

// Shared by all Handler objects and set to 0 by each new one, so only one should live at a time.
// It is atomic because the handler may run on another thread than the one that reads it.
std::atomic<int> caught{0};
void Count(int) { caught.fetch_add(1); }

// Installs a counting handler for `signal` for the life of the object;
// without SA_RESTART, so a blocked read or write returns EINTR.
class Handler {
public:
    explicit Handler(int signal) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = Count;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &previous_);
        caught = 0;
    }
    // Puts back what was installed before. Declared first in a test, the object is destroyed last,
    // after the port.
    ~Handler() { sigaction(signal_, &previous_, nullptr); }
    // A copy would restore the old disposition a second time, and too early.
    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

TEST(PipePosix, OnlyThePeerEndsSurviveExec) {
    TPipe port;
    ASSERT_EQ(port.Initialize(), 1);
    // A child that inherited the port's own write end would keep that pipe open, and closing the
    // port would then no longer give the peer its end of stream.
    EXPECT_NE(fcntl(FdOf(port.ReadHandle), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(FdOf(port.WriteHandle), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(FdOf(port.PeerReadHandle), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(FdOf(port.PeerWriteHandle), F_GETFD) & FD_CLOEXEC, 0);
}

// A port whose outbound pipe has lost its reader: every write breaks.
class BrokenPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(port.Initialize(), 1);
        close(FdOf(port.PeerReadHandle));
        // The descriptor is closed already. Left in the field, its number would be closed again by
        // the destructor, when it might belong to another file.
        port.PeerReadHandle = support::NoHandle();
    }
    // Sends a single byte, a block, and a buffered write-out. Abort is cleared before each,
    // because under Abort nothing would be written and the pipe would not be tried.
    void WriteEveryWay() {
        unsigned char data[100] = {};
        for (int way = 0; way < 3; ++way) {
            port.Abort = 0;
            if (way == 0)
                port.SendByte(1);
            else if (way == 1)
                port.SendBytes(data, sizeof data);
            else {
                port.BufferBytes(data, 5);
                port.UnbufferBytes();
                // The failed write-out keeps its 5 bytes buffered; dropping them leaves the port
                // empty for whatever follows.
                port.ClearOutbound();
            }
            EXPECT_EQ(port.Abort, 1) << "way " << way;
        }
    }
    TPipe port;
};

TEST_F(BrokenPipe, NoSigpipeReachesAHandlerAndTheMaskIsPutBack) {
    Handler handler(SIGPIPE);
    // The signal must be deliverable here, or a stray SIGPIPE would stay pending and the handler's
    // count of 0 would prove nothing.
    ASSERT_FALSE(Blocked(SIGPIPE));
    WriteEveryWay();
    EXPECT_EQ(caught.load(), 0);
    EXPECT_FALSE(Blocked(SIGPIPE));
    EXPECT_FALSE(Pending(SIGPIPE));
    struct sigaction now {};
    // With a null new action this only reads the disposition. It would show a handler replaced by
    // SIG_IGN, which the count alone would not.
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, Count) << "the disposition is the application's";
}

TEST_F(BrokenPipe, AThreadThatBlocksSigpipeIsLeftWithNonePending) {
    Block(SIGPIPE, true);
    WriteEveryWay();
    EXPECT_TRUE(Blocked(SIGPIPE));
    EXPECT_FALSE(Pending(SIGPIPE)) << "the SIGPIPE the write raised was consumed";
    // No handler is installed in this test, so a SIGPIPE left pending would now take its default
    // action and end the process.
    Block(SIGPIPE, false);
}

TEST_F(BrokenPipe, ASigpipeAlreadyPendingIsLeftForItsOwner) {
    Handler handler(SIGPIPE);
    Block(SIGPIPE, true);
    // Sent to this thread while blocked, so it stays pending. Ordinary signals do not queue: one
    // raised by a broken write merges with it, and consuming that afterwards would take the
    // application's own.
    pthread_kill(pthread_self(), SIGPIPE);
    ASSERT_TRUE(Pending(SIGPIPE));
    WriteEveryWay();
    EXPECT_TRUE(Pending(SIGPIPE));
    EXPECT_EQ(caught.load(), 0);
    Block(SIGPIPE, false);
    EXPECT_EQ(caught.load(), 1) << "the application's own SIGPIPE arrives once it unblocks it";
}

// Signals the thread again and again while it waits in the system.
void Interrupt(pthread_t thread, const std::atomic<bool> &done) {
    // At 2 ms apart, 200 signals last about 0.4 s at least, so some arrive while the thread waits;
    // done ends it sooner.
    for (int i = 0; i < 200 && !done.load(); ++i) {
        pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(PipePosix, ReadsAndWritesResumeAfterASignal) {
    Handler handler(SIGUSR1);
    TPipe port;
    ASSERT_EQ(port.Initialize(), 1);

    std::atomic<bool> done{false};
    unsigned char byte = 0;
    std::thread reader([&] {
        byte = port.ReadByte();
        done = true;
    });
    // No byte is written until this returns, so the read has to outlast every signal. One that
    // gave up on EINTR would deliver 0 instead of 'k'.
    Interrupt(reader.native_handle(), done);
    unsigned char k = 'k';
    ASSERT_EQ(write(FdOf(port.PeerWriteHandle), &k, 1), 1);
    reader.join();
    EXPECT_GT(caught.load(), 0);
    EXPECT_EQ(byte, 'k') << "a signal ended the read";

    // A mebibyte is more than a pipe holds by default, so the writer has to wait for room while it
    // is being signalled.
    const Bytes sent = Pattern(1 << 20);
    done = false;
    std::thread writer([&] {
        port.SendBytes(const_cast<unsigned char *>(sent.data()), 65535);
        port.SendBytes(const_cast<unsigned char *>(sent.data()) + 65535, 65535);
        for (std::size_t at = 2 * 65535; at < sent.size(); at += 128)
            port.BufferBytes(const_cast<unsigned char *>(sent.data()) + at,
                             static_cast<unsigned short>(std::min<std::size_t>(128, sent.size() - at)));
        // After two blocks of 65535 the remaining 917506 bytes go in pieces of 128, which leaves a
        // last piece of 2. It does not fill the buffer and would stay there without this call.
        port.UnbufferBytes();
        done = true;
    });
    std::thread interrupter([&] { Interrupt(writer.native_handle(), done); });
    // Must run while the writer does; reading only after the join would leave the writer waiting
    // on a full pipe.
    Bytes received = support::ReadFromFd(FdOf(port.PeerReadHandle), sent.size());
    writer.join();
    interrupter.join();
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
    EXPECT_EQ(port.Abort, 0);
}

TEST(PipePosix, NonBlockingDescriptorsStillWait) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe2(in, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_NONBLOCK | O_CLOEXEC), 0);
    TPipe port;
    // The port now owns in[0] and out[1] and closes them. The test keeps the other two ends and
    // closes those itself.
    port.ConnectServer(HandleOf(in[0]), HandleOf(out[1]));

    std::thread late([&] {
        // The delay lets ReadByte find the pipe empty, where a plain read on a non-blocking
        // descriptor fails at once with EAGAIN.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unsigned char k = 'k';
        EXPECT_EQ(write(in[1], &k, 1), 1);
    });
    EXPECT_EQ(port.ReadByte(), 'k') << "the read returned before a byte came";
    late.join();

    // Far more than the pipe holds: each full pipe is waited out, not failed.
    const Bytes sent = Pattern(1 << 20);
    std::thread writer([&] {
        // 16 blocks of 65535 make 1048560 bytes, so the last send carries the remaining 16.
        for (std::size_t at = 0; at < sent.size(); at += 65535)
            port.SendBytes(const_cast<unsigned char *>(sent.data()) + at,
                           static_cast<unsigned short>(std::min<std::size_t>(65535, sent.size() - at)));
    });
    Bytes received = support::ReadFromFd(out[0], sent.size());
    writer.join();
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
    EXPECT_EQ(port.Abort, 0);

    // With the only writer gone and nothing waiting, a read returns end of stream, and BytesReady
    // counts that state as a failed peek.
    close(in[1]);
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.Abort, 1);
    unsigned char buffer[4];
    EXPECT_EQ(port.ReadBytes(buffer, sizeof buffer), 0) << "end of stream, not a wait";
    close(out[0]);
}

} // namespace
