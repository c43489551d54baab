#include "bridge.h"

#include <vector>

namespace tcomcat {

namespace {

// What one pass moves each way at most: a quarter of a pipe's buffer.
constexpr unsigned short kPassBytes = 16 * 1024;

class Mover {
public:
    Mover() : buffer_(kPassBytes) {}

    // Gathers what `from` has ready, up to kPassBytes, and writes it to `to`
    // in one go; then it is the other way's turn. A program that echoes
    // what it reads (cat) blocks writing its echo once its output pipe is
    // full, and then reads no more: writing it more than a fraction of a
    // pipe's buffer before reading its echo could leave both of us waiting
    // for the other.
    std::uint64_t Pass(TCom &from, TCom &to, std::uint64_t &count) {
        if (Ended(to))
            return 0;
        unsigned short gathered = 0;
        while (gathered < kPassBytes && from.BytesReady() == 1) {
            unsigned short n = from.ReadBytes(buffer_.data() + gathered,
                                              static_cast<unsigned short>(kPassBytes - gathered));
            if (n == 0)
                break;
            gathered = static_cast<unsigned short>(gathered + n);
        }
        if (gathered == 0)
            return 0;
        to.SendBytes(buffer_.data(), gathered);
        count += gathered;
        return gathered;
    }

    // Everything the ended side still holds, until it has nothing more ready.
    void Drain(TCom &from, TCom &to, std::uint64_t &count) {
        while (Pass(from, to, count) != 0) {
        }
    }

private:
    std::vector<unsigned char> buffer_;
};

} // namespace

unsigned IdlePause(unsigned idlePasses) {
    constexpr unsigned kFirst = 250;
    constexpr unsigned kLongest = 2000;
    unsigned pause = kFirst;
    for (unsigned i = 0; i < idlePasses && pause < kLongest; ++i)
        pause *= 2;
    return pause < kLongest ? pause : kLongest;
}

bool Ended(TCom &port) { return port.Carrier() != 1 || tcom::AbortRaised(port); }

Side Bridge(TCom &a, TCom &b, Traffic &traffic, PauseFunction pause) {
    Mover mover;
    unsigned idle = 0;
    for (;;) {
        std::uint64_t moved = mover.Pass(a, b, traffic.aToB) + mover.Pass(b, a, traffic.bToA);
        if (Ended(a)) {
            if (!Ended(b))
                mover.Drain(a, b, traffic.aToB);
            return Side::A;
        }
        if (Ended(b)) {
            mover.Drain(b, a, traffic.bToA);
            return Side::B;
        }
        if (moved != 0) {
            idle = 0;
        } else {
            pause(IdlePause(idle));
            if (idle < 16)
                ++idle;
        }
    }
}

} // namespace tcomcat
