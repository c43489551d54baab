/*
 * Generates a pseudo-random byte stream from a seed and checks received bytes against the same
 * stream made again. Stream draws 64-bit words from Random and hands them out low byte first;
 * Checker runs its own Stream in step with the bytes it takes. State only moves forward, so data
 * must be taken in order, each byte once.
 */
#include "stream.h"

#include <cstring>

namespace reliability {

std::uint64_t Random::Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint32_t Random::Between(std::uint32_t low, std::uint32_t high) {
    // In 64 bits the full range, 0 to 0xffffffff, has a span of 2^32 instead of wrapping to 0;
    // high must not be below low.
    std::uint64_t span = std::uint64_t{high} - low + 1;
    return static_cast<std::uint32_t>(low + Next() % span);
}

unsigned short Random::Size(unsigned short max) {
    if (max == 0)
        return 0;
    // A bit length first, then a value of that length.
    int bits = 0;
    for (unsigned v = max; v != 0; v >>= 1)
        ++bits;
    int length = static_cast<int>(Between(0, static_cast<std::uint32_t>(bits)));
    if (length == 0)
        return 0;
    std::uint32_t low = 1u << (length - 1);
    std::uint32_t high = (1u << length) - 1;
    // For max 1000 there are 10 bits: length 10 covers 512 to 1023, cut to 1000 here.
    if (high > max)
        high = max;
    return static_cast<unsigned short>(Between(low, high));
}

unsigned char Stream::NextByte() {
    if (left_ == 0) {
        word_ = random_.Next();
        left_ = 8;
    }
    --left_;
    unsigned char byte = static_cast<unsigned char>(word_);
    word_ >>= 8;
    return byte;
}

void Stream::Fill(unsigned char *out, std::size_t count) {
    // Bytes left of a word begun earlier go first, or the stream would depend on how calls cut it.
    while (count != 0 && left_ != 0) {
        *out++ = NextByte();
        --count;
    }
    while (count >= 8) {
        std::uint64_t word = random_.Next();
        for (int i = 0; i < 8; ++i, word >>= 8)
            *out++ = static_cast<unsigned char>(word);
        count -= 8;
    }
    while (count != 0) {
        *out++ = NextByte();
        --count;
    }
}

void Hash::Add(const unsigned char *data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        value_ ^= data[i];
        value_ *= 0x100000001b3ull;
    }
}

void Checker::Take(const unsigned char *data, std::size_t count) {
    hash_.Add(data, count);
    unsigned char expected[4096];
    while (count != 0) {
        std::size_t n = count < sizeof expected ? count : sizeof expected;
        expected_.Fill(expected, n);
        // Once a byte differs, matched_ stays put while received_ grows, so Intact stays false
        // even if later bytes agree.
        if (Intact()) {
            std::size_t same = std::memcmp(data, expected, n) == 0 ? n : 0;
            while (same < n && data[same] == expected[same])
                ++same;
            matched_ += same;
        }
        received_ += n;
        data += n;
        count -= n;
    }
}

} // namespace reliability
