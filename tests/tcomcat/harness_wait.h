/*
 * Polls a condition until it holds or a time limit passes.
 */
#ifndef TCOMCAT_TESTS_HARNESS_WAIT_H
#define TCOMCAT_TESTS_HARNESS_WAIT_H

#include <thread>

namespace harness {

template <class Done>
bool Eventually(Done done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // Tested before the clock is, so even a zero limit tries once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace harness

#endif
