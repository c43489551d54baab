// Reproducible byte streams and the checks a receiver makes on them.
//
// Byte i of a stream depends only on the stream's seed, never on how the
// sender's calls cut it up, so the receiver regenerates the stream and compares
// every byte in order: a lost, repeated, reordered or altered byte shows as
// the offset of the first one that differs.
#ifndef TCOM_TESTS_RELIABILITY_STREAM_H
#define TCOM_TESTS_RELIABILITY_STREAM_H

#include <cstddef>
#include <cstdint>

namespace reliability {

// splitmix64: fast, and any seed (0 included) gives a good sequence.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // Uniform in [low, high].
    std::uint32_t Between(std::uint32_t low, std::uint32_t high);
    // In [0, max], log-uniform: calls of 1, 10, 1000 and 60000 bytes come
    // about as often as each other, so every size class gets exercised.
    unsigned short Size(unsigned short max);
    // True with probability 1 in n.
    bool OneIn(std::uint32_t n) { return Between(1, n) == 1; }

private:
    std::uint64_t state_;
};

class Stream {
public:
    explicit Stream(std::uint64_t seed) : random_(seed) {}
    void Fill(unsigned char *out, std::size_t count);
    unsigned char NextByte();

private:
    Random random_;
    std::uint64_t word_ = 0;
    int left_ = 0;
};

// FNV-1a over every byte, in order: the running hash both sides keep.
class Hash {
public:
    void Add(const unsigned char *data, std::size_t count);
    void Add(unsigned char byte) { Add(&byte, 1); }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

// The receiving side: every byte taken is compared with the stream.
class Checker {
public:
    explicit Checker(std::uint64_t seed) : expected_(seed) {}
    void Take(const unsigned char *data, std::size_t count);
    void Take(unsigned char byte) { Take(&byte, 1); }

    std::uint64_t Received() const { return received_; }
    // Bytes that matched the stream, all of them before the first that did not.
    std::uint64_t Matched() const { return matched_; }
    bool Intact() const { return matched_ == received_; }
    const Hash &Hashed() const { return hash_; }

private:
    Stream expected_;
    Hash hash_;
    std::uint64_t received_ = 0;
    std::uint64_t matched_ = 0;
};

} // namespace reliability

#endif
