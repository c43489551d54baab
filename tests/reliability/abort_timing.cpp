#include "abort_timing.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

#include "figures.h"
#include "watchdog.h"

namespace reliability {
namespace {

constexpr auto kBound = std::chrono::seconds(5);

} // namespace

void ExpectAbortEnds(TCom &port, const char *what, const std::function<void()> &wait) {
    std::atomic<bool> returned{false};
    std::chrono::steady_clock::time_point ended;
    Watchdog watchdog(std::chrono::seconds(60), [] {});
    std::thread waiting([&] {
        wait();
        ended = std::chrono::steady_clock::now();
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    figures::Add("abort", "waits ended by Abort from another thread", 1);
    figures::Largest("abort", "us slowest reaction", static_cast<std::uint64_t>(reaction < 0 ? 0 : reaction));
    std::printf("  %s: ended %lld us after Abort\n", what, reaction);
}

} // namespace reliability
