// A guard that keeps a stuck test from hanging the run.
//
// When the test has not disarmed it within its time, the watchdog runs the
// test's rescue (set Abort, kill the peer, close the far end) and records
// that it had to; if the test still has not finished ten seconds later, it
// ends the process with a message naming the test.
#ifndef TCOM_TESTS_RELIABILITY_WATCHDOG_H
#define TCOM_TESTS_RELIABILITY_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace reliability {

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> rescue);
    ~Watchdog(); // disarms
    // True once the rescue ran: the test did not finish in time.
    bool Fired() const;

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void Watch(std::chrono::seconds limit);

    std::function<void()> rescue_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Wall time since `start`, in microseconds.
inline long long MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace reliability

#endif
