// A watchdog that sets a port's Abort from another thread, as an application
// does to end a wait.
#ifndef TCOM_TESTS_SUPPORT_ABORT_AFTER_H
#define TCOM_TESTS_SUPPORT_ABORT_AFTER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tcom/com.h"

namespace tcom_test {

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

} // namespace tcom_test

#endif
