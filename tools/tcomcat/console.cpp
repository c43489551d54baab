/*
 * Passes a console's bytes through TPipe, filtering typed keys on the way in, and keeps the
 * input's end apart from a failed write although TPipe reports both through Abort.
 */
#include "console.h"

namespace tcomcat {

ConsoleStream::ConsoleStream(void *input, void *output, bool typed, ConsoleOptions options)
    : typed_(typed), keys_(options) {
    ConnectServer(input, output);
}

unsigned short ConsoleStream::BytesReady() {
    // Once the input has ended the pipe is not peeked again, so no later peek can raise Abort and
    // make SendBytes take it for a lost output.
    if (InputEnded())
        return 0;
    unsigned short ready = TPipe::BytesReady();
    if (tcom::AbortRaised(*this)) {
        inputEnded_ = true;
        tcom::ClearAbort(*this);
    }
    return ready;
}

unsigned short ConsoleStream::ReadBytes(unsigned char *destination, unsigned short max) {
    if (!typed_)
        return TPipe::ReadBytes(destination, max);
    // Room for what the filter may make of each byte read.
    unsigned char typed[256];
    // Dividing first keeps the copy at the end within max: 256 allows 85 keys, which become at
    // most 255 bytes. A max below 3 gives no room, and nothing is read.
    unsigned short room = static_cast<unsigned short>(max / KeyFilter::kMostPerKey);
    if (room > sizeof typed)
        room = sizeof typed;
    if (room == 0 || keys_.Quit())
        return 0;
    unsigned short got = TPipe::ReadBytes(typed, room);
    std::string send;
    std::string show;
    for (unsigned short i = 0; i < got; ++i)
        keys_.Feed(typed[i], send, show);
    // The echo goes through our own SendBytes, so a failed echo also marks the output as gone.
    if (!show.empty())
        SendBytes(reinterpret_cast<unsigned char *>(show.data()), static_cast<unsigned short>(show.size()));
    send.copy(reinterpret_cast<char *>(destination), send.size());
    return static_cast<unsigned short>(send.size());
}

void ConsoleStream::SendBytes(unsigned char *data, unsigned short count) {
    TPipe::SendBytes(data, count);
    // Only a failed write sets Abort here: the input's end has cleared it.
    if (tcom::AbortRaised(*this))
        outputGone_ = true;
}

unsigned short ConsoleStream::Carrier() { return keys_.Quit() || outputGone_ ? 0 : 1; }

} // namespace tcomcat
