/*
 * Leaves the port waiting in ReadByte, has AbortWhileWaiting raise Abort after two seconds, then
 * files the reaction and CPU share as figures and prints them.
 */
#include "abort_timing.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

#include "figures.h"
#include "support/abort_after.h"
#include "watchdog.h"

namespace reliability {

void RecordIdleRead(TCom &port, const char *what) {
    // Ends the run with a message, should the call never return.
    Watchdog watchdog(std::chrono::seconds(60), [] {});
    const support::AbortedWait wait = support::AbortWhileWaiting(
        port, [&] { port.ReadByte(); }, std::chrono::seconds(2));
    // A failed ASSERT returns from here, so a call that never waited or never ended adds no
    // figure.
    ASSERT_TRUE(wait.waited) << what << " returned before Abort was set: no idle wait to measure";
    ASSERT_TRUE(wait.ended) << what << " did not return once Abort was set: no reaction to measure";
    figures::Add("abort", "waits ended by Abort from another thread", 1);
    figures::Largest("abort", "us slowest reaction", static_cast<std::uint64_t>(wait.reaction.count()));
    figures::Largest("abort", "us of CPU per second of an idle ReadByte, the most",
                     static_cast<std::uint64_t>(wait.cpuShare));
    // cpuShare is in microseconds per second; 2500 prints as 0.0025.
    std::printf("  %s: ended %lld us after Abort; %.4f CPU s/s while waiting\n", what,
                static_cast<long long>(wait.reaction.count()), static_cast<double>(wait.cpuShare) / 1e6);
}

} // namespace reliability
