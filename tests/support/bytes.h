// Test data and the copies the test macros need, shared by every area.
#ifndef TCOM_TESTS_SUPPORT_BYTES_H
#define TCOM_TESTS_SUPPORT_BYTES_H

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<unsigned char>;

// Bytes that show a lost, repeated or reordered stretch, and that no framing
// or translation leaves alone by chance: every value, in an order that
// repeats only after a long run. Different seeds give different streams.
inline Bytes Pattern(std::size_t size, std::uint32_t seed = 1) {
    Bytes bytes(size);
    std::uint32_t x = seed;
    for (unsigned char &byte : bytes) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// n bytes counting up from `first` (wrapping past 255): where each byte of a
// write ends up shows at a glance.
inline Bytes Sequence(std::size_t n, unsigned char first = 0) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The bytes of a text, without a terminator.
inline Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A copy of a field, for the test macros, which bind references: the
// multi-byte fields of the packed ports need not be aligned.
template <class T>
T Field(T value) {
    return value;
}

} // namespace support

#endif
