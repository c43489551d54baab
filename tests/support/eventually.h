// Waiting in a test for something another thread or process brings about.
#ifndef TCOM_TESTS_SUPPORT_EVENTUALLY_H
#define TCOM_TESTS_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <thread>

namespace support {

// Polls `done` every few milliseconds until it holds or `limit` passes;
// whether it held.
template <class Done>
bool Eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace support

#endif
