// Peers that fill both directions at once: each sends more than the links
// between can hold, and takes more only as fast as its own writes go. tcomcat
// must keep both ways moving and deliver every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

// Reads a socket to its end on one thread and echoes what it read on
// another, so that its reading never waits for its writing.
class Echoer {
public:
    explicit Echoer(int fd) : fd_(fd), writer_([this] { Echo(); }), reader_([this] { Read(); }) {}

    // What came, once the peer has ended its stream (or `limit` passed).
    Bytes Finish(std::chrono::milliseconds limit = 60s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done_.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        shutdown(fd_, SHUT_RDWR);
        reader_.join();
        done_.store(true);
        writer_.join();
        return received_;
    }

private:
    void Read() {
        unsigned char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            std::lock_guard<std::mutex> hold(lock_);
            received_.insert(received_.end(), buffer, buffer + got);
        }
        done_.store(true);
    }

    void Echo() {
        std::size_t sent = 0;
        Bytes piece;
        while (!done_.load()) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                piece.assign(received_.begin() + static_cast<std::ptrdiff_t>(sent), received_.end());
            }
            if (piece.empty()) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ssize_t wrote = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    int fd_;
    std::mutex lock_;
    Bytes received_;
    std::atomic<bool> done_{false};
    std::thread writer_;
    std::thread reader_;
};

// A program that writes 30 MB and reads nothing, to a client that echoes all
// of it: the echo fills the program's input while its output must go on.
TEST(Stall, ProgramFloodingAnEchoingClient) {
    std::uint16_t port = FreePort();
    Process tcomcat({Tcomcat(), "--once", "tcp-listen:" + std::to_string(port), "exec:head -c 30000000 /dev/zero"});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    Echoer echoer(client);
    Bytes got = echoer.Finish();
    EXPECT_EQ(got.size(), 30000000u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), static_cast<std::ptrdiff_t>(got.size()));
    EXPECT_EQ(tcomcat.Wait(30s), 0) << tcomcat.Stderr();
    close(client);
}

// A program's output through an echo server, whose echo the program never
// reads.
TEST(Stall, ProgramThroughAnEchoServer) {
    std::uint16_t port = 0;
    int listening = Listen(port);
    ASSERT_GE(listening, 0);
    Process tcomcat({Tcomcat(), "tcp:127.0.0.1:" + std::to_string(port), "exec:seq 1 100000"});
    int server = Accept(listening);
    ASSERT_GE(server, 0) << tcomcat.Stderr();
    Echoer echoer(server);
    Bytes got = echoer.Finish();
    Bytes expected = Text(OutputOf("seq 1 100000"));
    EXPECT_TRUE(got == expected) << "the server got " << got.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(tcomcat.Wait(30s), 0) << tcomcat.Stderr();
    close(server);
    close(listening);
}

// A serial line that socat relays to a second pseudo-terminal, where
// everything is echoed, and a client that floods it while it reads the echo.
TEST(Stall, FloodThroughARelayedSerialLine) {
    PtyPair ptys;
    if (ptys.first.empty())
        GTEST_SKIP() << "socat is not installed";
    int far = OpenRaw(ptys.second);
    ASSERT_GE(far, 0);
    // The echo reads whenever bytes come, also while its writes wait.
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        Bytes queued;
        unsigned char buffer[4096];
        while (!stop.load()) {
            pollfd ready{far, static_cast<short>(POLLIN | (queued.empty() ? 0 : POLLOUT)), 0};
            if (poll(&ready, 1, 50) != 1)
                continue;
            if (ready.revents & POLLIN) {
                ssize_t got = ::read(far, buffer, sizeof buffer);
                if (got > 0)
                    queued.insert(queued.end(), buffer, buffer + got);
            }
            if (ready.revents & POLLOUT) {
                ssize_t wrote = ::write(far, queued.data(), std::min<std::size_t>(queued.size(), 512));
                if (wrote > 0)
                    queued.erase(queued.begin(), queued.begin() + wrote);
            }
        }
    });
    std::uint16_t port = FreePort();
    Process tcomcat({Tcomcat(), "--once", "tcp-listen:" + std::to_string(port), "serial:" + ptys.first});
    int client = Connect(port);
    ASSERT_GE(client, 0);
    Bytes out = Pattern(2 << 20, 9);
    Bytes in = Exchange(client, out, out.size(), 60s);
    EXPECT_TRUE(in == out) << "received " << in.size() << " of " << out.size() << " bytes";
    close(client);
    stop.store(true);
    echo.join();
    close(far);
}

} // namespace
