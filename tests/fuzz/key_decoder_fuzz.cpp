// The terminal key decoder against any bytes: it never reads past what it was
// given, always makes progress once no more may come, and a key it decides on
// is never changed by bytes that arrive after it.
#include <cstdint>
#include <cstdlib>

#include "platform/posix/key_decoder.h"

using platform::DecodedKey;
using platform::DecodeKey;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Same(const DecodedKey &a, const DecodedKey &b) {
    return a.kind == b.kind && a.length == b.length && a.value == b.value;
}

// The key at the head of bytes[0..count) as the reader would see it with the
// bytes arriving one at a time: every shorter prefix either waits or decides
// the same key.
void CheckHead(const std::uint8_t *bytes, std::size_t count) {
    DecodedKey whole = DecodeKey(bytes, count, true);
    Check(whole.length <= count);
    if (whole.kind == DecodedKey::NeedMore) {
        Check(whole.length == 0);
        Check(count <= platform::kLongestKeySequence);
    } else {
        Check(whole.length >= 1);
        if (whole.kind == DecodedKey::Character && whole.length == 1)
            Check(whole.value == bytes[0]);
    }
    for (std::size_t prefix = 0; prefix <= count && prefix <= platform::kLongestKeySequence + 1; ++prefix) {
        DecodedKey early = DecodeKey(bytes, prefix, true);
        if (early.kind != DecodedKey::NeedMore && whole.kind != DecodedKey::NeedMore)
            Check(Same(early, whole));
        if (whole.kind == DecodedKey::NeedMore)
            Check(early.kind == DecodedKey::NeedMore);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        CheckHead(data + at, size - at);
        DecodedKey last = DecodeKey(data + at, size - at, false);
        Check(last.kind != DecodedKey::NeedMore);
        Check(last.length >= 1 && last.length <= size - at);
        at += last.length;
    }
    return 0;
}
