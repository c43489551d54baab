#include "abort_timing.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

#include "figures.h"
#include "watchdog.h"

namespace reliability {
namespace {

constexpr auto kBound = std::chrono::seconds(5);

// The CPU time the calling thread has used, in microseconds.
long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

void ExpectAbortEnds(TCom &port, const char *what, const std::function<void()> &wait,
                     std::chrono::milliseconds before) {
    std::atomic<bool> returned{false};
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
    long long cpu = 0;
    Watchdog watchdog(std::chrono::seconds(60), [] {});
    std::thread waiting([&] {
        started = std::chrono::steady_clock::now();
        cpu = ThreadCpuMicroseconds();
        wait();
        cpu = ThreadCpuMicroseconds() - cpu;
        ended = std::chrono::steady_clock::now();
        returned.store(true);
    });
    std::this_thread::sleep_for(before);
    EXPECT_FALSE(returned.load()) << what << " returned before Abort was set: it never waited";
    auto set = std::chrono::steady_clock::now();
    tcom::RaiseAbort(port);
    while (!returned.load() && std::chrono::steady_clock::now() - set < kBound)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    bool inTime = returned.load();
    EXPECT_TRUE(inTime) << what << " still waits " << kBound.count() << " s after Abort was set";
    waiting.join();
    if (!inTime)
        return;
    long long reaction = std::chrono::duration_cast<std::chrono::microseconds>(ended - set).count();
    // The share of a CPU the waiting thread took, in millionths: a wait that
    // sleeps in the system takes next to none.
    long long waited = std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count();
    long long share = waited > 0 ? cpu * 1000000 / waited : 0;
    figures::Add("abort", "waits ended by Abort from another thread", 1);
    figures::Largest("abort", "us slowest reaction", static_cast<std::uint64_t>(reaction < 0 ? 0 : reaction));
    if (before >= kIdleWatch)
        figures::Largest("abort", "us of CPU per second of an idle ReadByte, the most",
                         static_cast<std::uint64_t>(share < 0 ? 0 : share));
    std::printf("  %s: ended %lld us after Abort; %.4f CPU s/s while waiting\n", what, reaction,
                static_cast<double>(share) / 1e6);
}

} // namespace reliability
