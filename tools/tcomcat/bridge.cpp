#include "bridge.h"

#include <vector>

namespace tcomcat {

namespace {

// One read may deliver up to 65,535 bytes (pipes do; sockets and serial
// lines give at most one 2048-byte delivery).
constexpr unsigned short kChunk = 65535;

class Mover {
public:
    Mover() : buffer_(kChunk) {}

    // Moves one delivery, if `from` has one ready. One, and then the other
    // way's turn: a program that echoes what it reads (cat) blocks writing
    // its echo once its output pipe is full, and then reads no more. Writing
    // it more than a delivery before reading its echo could leave both of us
    // waiting for the other.
    std::uint64_t Pass(TCom &from, TCom &to, std::uint64_t &count) {
        if (Ended(to) || from.BytesReady() != 1)
            return 0;
        unsigned short n = from.ReadBytes(buffer_.data(), kChunk);
        if (n == 0)
            return 0;
        to.SendBytes(buffer_.data(), n);
        count += n;
        return n;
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

bool Ended(TCom &port) { return port.Carrier() != 1 || port.Abort != 0; }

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
