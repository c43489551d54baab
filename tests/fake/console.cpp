// The console of the scripted platform: kbhit and getch answer from the
// script; kbclear and the standard output calls are only recorded, a write
// with the bytes it was given.
#include "fake/console.h"

#include "fake/fake.h"

namespace fake {
namespace {

Keyboard keyboard;

void ResetKeyboard() { keyboard = Keyboard{}; }

const ResetWith registered{ResetKeyboard};

int Next(std::deque<int> &script, int otherwise) {
    if (script.empty())
        return otherwise;
    int value = script.front();
    script.pop_front();
    return value;
}

} // namespace

Keyboard &TheKeyboard() { return keyboard; }

} // namespace fake

namespace platform {

int kbhit() {
    int hit = fake::Next(fake::keyboard.hits, 0);
    fake::Record({"kbhit", {static_cast<std::uintptr_t>(hit)}, {}});
    return hit;
}

int getch() {
    int byte = fake::Next(fake::keyboard.bytes, -1);
    fake::Record({"getch", {static_cast<std::uintptr_t>(byte)}, {}});
    return byte;
}

void kbclear() { fake::Record({"kbclear", {}, {}}); }

void StdoutWrite(const unsigned char *data, std::size_t count) {
    fake::Record({"StdoutWrite", {count}, fake::Bytes(data, data + count)});
}

void StdoutFlush() { fake::Record({"StdoutFlush", {}, {}}); }

void StdoutDiscard() { fake::Record({"StdoutDiscard", {}, {}}); }

} // namespace platform
