/*
 * Turns seeded random choices into port calls at both ends of a transfer. A sender run that
 * carries bytes gets them from Take, which hashes and counts them before the port sees them. A
 * receiver run hands what it read to the checker, whose count decides when the receiver is done.
 */
#include "mix.h"

namespace reliability {

Sender::Sender(TCom &port, std::uint64_t streamSeed, std::uint64_t mixSeed, std::uint64_t total)
    : port_(port), stream_(streamSeed), random_(mixSeed), total_(total), block_(65535) {}

// The next `wanted` bytes of the stream (fewer near its end), into block_.
unsigned short Sender::Take(unsigned short wanted) {
    std::uint64_t left = total_ - sent_;
    // Compared before narrowing, as 65537 bytes left would otherwise become 1. With 100 left, a
    // request for 300 gives 100.
    unsigned short n = left < wanted ? static_cast<unsigned short>(left) : wanted;
    stream_.Fill(block_.data(), n);
    hash_.Add(block_.data(), n);
    sent_ += n;
    return n;
}

void Sender::Step() {
    switch (random_.Between(0, 4)) {
    case 0: {
        // Up to 300: runs that cross the 128th byte make BufferByte write out.
        unsigned short n = Take(static_cast<unsigned short>(random_.Between(1, 300)));
        for (unsigned short i = 0; i < n; ++i)
            port_.BufferByte(block_[i]);
        break;
    }
    case 1: {
        unsigned short n = Take(random_.Size(65535));
        port_.BufferBytes(block_.data(), n);
        break;
    }
    case 2: {
        unsigned short n = Take(static_cast<unsigned short>(random_.Between(1, 16)));
        port_.UnbufferBytes();
        for (unsigned short i = 0; i < n; ++i)
            port_.SendByte(block_[i]);
        break;
    }
    case 3: {
        unsigned short n = Take(random_.Size(65535));
        port_.UnbufferBytes();
        port_.SendBytes(block_.data(), n);
        break;
    }
    default: port_.UnbufferBytes(); break;
    }
    // Callers stop stepping once Done holds, so bytes still buffered here would never go out.
    if (Done())
        port_.UnbufferBytes();
}

Receiver::Receiver(TCom &port, std::uint64_t streamSeed, std::uint64_t mixSeed, std::uint64_t total)
    : port_(port), random_(mixSeed), checker_(streamSeed), total_(total), block_(65535) {}

void Receiver::Step() {
    std::uint64_t left = total_ - checker_.Received();
    if (random_.OneIn(3)) {
        // ReadByte hands out 0 when it has nothing: only read what must come.
        std::uint32_t n = random_.Between(1, 64);
        if (n > left)
            n = static_cast<std::uint32_t>(left);
        for (std::uint32_t i = 0; i < n; ++i)
            checker_.Take(port_.ReadByte());
        return;
    }
    // Not capped by what is left, so surplus bytes from the port still show in the checker's
    // count.
    unsigned short max = random_.Size(65535);
    unsigned short got = port_.ReadBytes(block_.data(), max);
    // A maximum of 0 also returns 0, which says nothing about the link.
    if (got == 0 && max != 0)
        ended_ = true;
    if (got > max) {
        ++overreads_;
        got = max;
    }
    checker_.Take(block_.data(), got);
}

} // namespace reliability
