// Abort set from another thread, as an application does to end a wait: a
// watchdog that bounds a test's wait, and a wait that only Abort ends, timed.
#ifndef TCOM_TESTS_SUPPORT_ABORT_AFTER_H
#define TCOM_TESTS_SUPPORT_ABORT_AFTER_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "tcom/com.h"

namespace support {

// Sets Abort once the time is up, unless destroyed first: bounds a test's
// wait on a port that may never deliver.
class AbortAfter {
public:
    AbortAfter(TCom &port, std::chrono::milliseconds limit)
        : thread_([this, &port, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  fired_ = true;
                  tcom::RaiseAbort(port);
              }
          }) {}
    ~AbortAfter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    AbortAfter(const AbortAfter &) = delete;
    AbortAfter &operator=(const AbortAfter &) = delete;

    bool Fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// How a wait that only Abort ends went.
struct AbortedWait {
    bool waited = false; // still in the call when Abort was set
    bool ended = false;  // returned within the bound after Abort was set
    std::chrono::microseconds reaction{0};
    long long cpuShare = 0; // of one CPU, in millionths, while the thread waited
};

// The CPU time the calling thread has used, in microseconds.
inline long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Runs `wait` on a thread of its own; once it has waited `before`, sets
// Abort on `port` and gives the call `bound` to return. A call that never
// returns holds the test here.
inline AbortedWait AbortWhileWaiting(TCom &port, const std::function<void()> &wait,
                                     std::chrono::milliseconds before = std::chrono::milliseconds(200),
                                     std::chrono::seconds bound = std::chrono::seconds(5)) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> returned{false};
    Clock::time_point started;
    Clock::time_point ended;
    long long cpu = 0;
    std::thread waiting([&] {
        started = Clock::now();
        cpu = ThreadCpuMicroseconds();
        wait();
        cpu = ThreadCpuMicroseconds() - cpu;
        ended = Clock::now();
        returned.store(true);
    });
    std::this_thread::sleep_for(before);
    AbortedWait result;
    result.waited = !returned.load();
    const Clock::time_point set = Clock::now();
    tcom::RaiseAbort(port);
    while (!returned.load() && Clock::now() - set < bound)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    result.ended = returned.load();
    waiting.join();
    if (result.ended) {
        result.reaction =
            std::max(std::chrono::duration_cast<std::chrono::microseconds>(ended - set), std::chrono::microseconds(0));
        const long long took = std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count();
        result.cpuShare = took > 0 ? std::max(cpu, 0LL) * 1000000 / took : 0;
    }
    return result;
}

} // namespace support

#endif
