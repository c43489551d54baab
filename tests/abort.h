// Setting a port's Abort from another thread, as an application does to end
// a wait.
#ifndef TCOM_TESTS_ABORT_H
#define TCOM_TESTS_ABORT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "port/rules.h"

namespace tcom_test {

// The test plays the application's other thread: it stores and reads Abort
// as the library's loops do.
inline void StoreAbort(TCom &port, unsigned short value) { port::SetAbort(port, value); }

inline bool AbortIsSet(const TCom &port) { return port::AbortSet(port); }

// Sets Abort once the time is up, unless destroyed first: bounds a test's
// wait on a port that may never deliver.
class AbortAfter {
public:
    AbortAfter(TCom &port, std::chrono::milliseconds limit)
        : thread_([this, &port, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  fired_ = true;
                  StoreAbort(port, 1);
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
