/*
 * Runs a second thread that sleeps on a condition variable until the destructor disarms it or the
 * limit passes. The mutex guards both flags, and the destructor joins the thread, so a rescue in
 * progress ends before the object goes.
 */
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace reliability {

Watchdog::Watchdog(std::chrono::seconds limit, std::function<void()> rescue)
    : rescue_(std::move(rescue)), thread_([this, limit] { Watch(limit); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disarmed_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool Watchdog::Fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void Watchdog::Watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, limit, [this] { return disarmed_; }))
        return;
    fired_ = true;
    // The rescue runs unlocked, so Fired and the destructor can take the mutex meanwhile; a disarm
    // made then is seen by the next wait's predicate.
    lock.unlock();
    rescue_();
    lock.lock();
    if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return disarmed_; }))
        return;
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "watchdog: %s.%s still stuck 10 s after its rescue; ending the run\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?");
    std::fflush(stderr);
    std::abort();
}

} // namespace reliability
