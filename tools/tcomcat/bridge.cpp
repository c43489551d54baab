#include "bridge.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace tcomcat {

namespace {

using Clock = std::chrono::steady_clock;

// Anything no handle announces (a Carrier that changes by itself) is looked
// at again after this long at most.
constexpr unsigned kLongestWaitMilliseconds = 1000;
// The least room a read is given: a link may turn one byte it reads into
// several (the console's keys).
constexpr std::size_t kLeastRead = 256;
// The wait when a link has no handle to wait on.
constexpr unsigned kUnwatchedMilliseconds = 10;

// One way through the bridge.
class Flow {
public:
    Flow(Link &from, Link &to, std::uint64_t &count, std::uint64_t &dropped)
        : from_(from), to_(to), count_(count), dropped_(dropped), buffer_(kHoldBytes) {}

    // Reads what has come while there is room, writes what the far side
    // takes, and passes the end on once everything before it is out. True
    // when a byte moved.
    bool Move(bool passEnd) {
        bool moved = Fill();
        if (to_.Gone()) {
            start_ = end_;
        } else if (Held() != 0) {
            std::size_t taken = to_.Write(buffer_.data() + start_, Held());
            start_ += taken;
            count_ += taken;
            moved = moved || taken != 0;
        }
        if (over_ && Held() == 0 && !passed_) {
            if (passEnd && !to_.Gone())
                to_.EndOutput();
            passed_ = true;
        }
        return moved;
    }

    // Whether the stream has ended and all of it is out (or could not be).
    bool Passed() const { return passed_; }

    void Watch(std::vector<sys::Watch> &watches) {
        if (!over_ && (Room() >= kLeastRead || from_.ReadsAlways()))
            watches.push_back({from_.ReadHandle(), true, false, false});
        if (Held() != 0 && !to_.Gone())
            watches.push_back({to_.WriteHandle(), false, true, false});
    }

private:
    std::size_t Held() const { return end_ - start_; }

    std::size_t Room() {
        if (start_ == end_)
            start_ = end_ = 0;
        if (buffer_.size() - end_ < kLeastRead && start_ != 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, Held());
            end_ -= start_;
            start_ = 0;
        }
        return buffer_.size() - end_;
    }

    bool Fill() {
        if (over_)
            return false;
        bool moved = false;
        // Asked before the read: bytes that come just before the end are then
        // read before the end is taken as final.
        bool ended = from_.InputEnded();
        // A pass reads at most one buffer's worth, so a side that always has
        // more cannot keep the bridge from the other way.
        for (std::size_t read = 0; read < buffer_.size();) {
            std::size_t n;
            if (std::size_t room = Room(); room >= kLeastRead) {
                n = from_.Read(buffer_.data() + end_, room);
                end_ += n;
            } else if (from_.ReadsAlways()) {
                unsigned char discard[kLeastRead];
                n = from_.Read(discard, sizeof discard);
                dropped_ += n;
            } else {
                break;
            }
            if (n == 0) {
                // An end found by this read (a connection's last recv) is
                // final once one more read finds nothing.
                if (!ended && from_.InputEnded()) {
                    ended = true;
                    continue;
                }
                over_ = ended;
                break;
            }
            read += n;
            moved = true;
        }
        return moved;
    }

    Link &from_;
    Link &to_;
    std::uint64_t &count_;
    std::uint64_t &dropped_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool over_ = false;
    bool passed_ = false;
};

// The two flows and what the bridge knows of how the session ends.
class Session {
public:
    Session(Link &a, Link &b, const BridgeSettings &settings, Traffic &traffic)
        : a_(a), b_(b), settings_(settings), fromA_(a, b, traffic.aToB, traffic.dropped),
          fromB_(b, a, traffic.bToA, traffic.dropped), errandReady_(settings.errands.size(), false) {}

    BridgeEnd Run() {
        for (;;) {
            if (settings_.stop && settings_.stop())
                return BridgeEnd{first_ ? first_->first : Side::A, first_ && first_->gone, true};
            bool moved = fromA_.Move(!settings_.stays[1]);
            moved = fromB_.Move(!settings_.stays[0]) || moved;
            if (Over())
                return *first_;
            ServeErrands(moved);
            if (moved)
                idle_ = 0;
            else
                Wait();
        }
    }

private:
    // Notes the first end and starts the grace period with it; true once
    // nothing more can move: both streams are out, or a side has gone and
    // what it sent is out (what a lingering side still sends to a side that
    // has gone is read and dropped until its end), or the grace has passed.
    bool Over() {
        bool aGone = a_.Gone();
        bool bGone = b_.Gone();
        Note(Side::A, aGone, fromA_.Passed());
        Note(Side::B, bGone, fromB_.Passed());
        bool aDone = fromA_.Passed() || (bGone && !a_.Lingers());
        bool bDone = fromB_.Passed() || (aGone && !b_.Lingers());
        return (aDone && bDone) || (first_ && Clock::now() >= deadline_);
    }

    void Note(Side side, bool gone, bool passed) {
        if (first_ || !(gone || passed))
            return;
        first_ = BridgeEnd{side, gone, false};
        deadline_ = Clock::now() + std::chrono::milliseconds(settings_.graceMilliseconds);
    }

    // Once a side has ended, the session is closing: whoever comes now waits
    // in the queue to be served next. A newcomer seen in the same wait as the
    // client's end is served only after that end is seen.
    void ServeErrands(bool moved) {
        if (!first_)
            for (std::size_t i = 0; i < settings_.errands.size(); ++i)
                if (moved || errandReady_[i])
                    settings_.errands[i].serve();
        std::fill(errandReady_.begin(), errandReady_.end(), false);
    }

    void Wait() {
        std::vector<sys::Watch> watches;
        fromA_.Watch(watches);
        fromB_.Watch(watches);
        std::size_t firstErrand = watches.size();
        if (!first_)
            for (const Errand &errand : settings_.errands)
                watches.push_back({errand.handle, true, false, false});
        settings_.wait(watches, idle_, Bound(watches));
        if (idle_ < 16)
            ++idle_;
        for (std::size_t i = firstErrand; i < watches.size(); ++i)
            errandReady_[i - firstErrand] = watches[i].ready;
    }

    unsigned Bound(const std::vector<sys::Watch> &watches) const {
        unsigned bound = kLongestWaitMilliseconds;
        if (std::any_of(watches.begin(), watches.end(), [](const sys::Watch &w) { return w.handle == sys::kNoWait; }))
            bound = kUnwatchedMilliseconds;
        if (first_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count() + 1;
            bound = std::min(bound, static_cast<unsigned>(std::max<long long>(left, 0)));
        }
        return bound;
    }

    Link &a_;
    Link &b_;
    const BridgeSettings &settings_;
    Flow fromA_;
    Flow fromB_;
    std::optional<BridgeEnd> first_;
    Clock::time_point deadline_{};
    unsigned idle_ = 0;
    std::vector<bool> errandReady_;
};

} // namespace

BridgeEnd Bridge(Link &a, Link &b, const BridgeSettings &settings, Traffic &traffic) {
    return Session(a, b, settings, traffic).Run();
}

} // namespace tcomcat
