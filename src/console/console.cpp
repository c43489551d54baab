// TStdio: the keyboard through kbhit and getch, output through the process's
// standard output (StdoutWrite, StdoutFlush).
//
// Nothing is opened and nothing is owned: the keyboard state and the stream
// belong to the process, so every TStdio object shares them.
#include "tcom/console.h"

#include "platform/platform.h"

using namespace platform;

namespace {

// One write per call, so that the bytes of one call are never interleaved
// with another thread's. A count of 0 writes nothing.
void Put(const unsigned char *data, unsigned short count) {
    if (count != 0)
        StdoutWrite(data, count);
}

} // namespace

TStdio::TStdio() : Reserved(0) { InCount = 0; }

TStdio::~TStdio() = default;

unsigned short TStdio::Initialize() { return 1; }

unsigned short TStdio::BytesReady() { return kbhit() != 0 ? 1 : 0; }

unsigned char TStdio::ReadByte() { return static_cast<unsigned char>(getch()); }

// Asks BytesReady before every byte, through the object's own operations, so
// it never waits for a key that is not there and a derived class that
// replaces either operation changes this loop too.
unsigned short TStdio::ReadBytes(unsigned char *destination, unsigned short max) {
    unsigned short count = 0;
    while (max != 0 && BytesReady() == 1) {
        destination[count++] = ReadByte();
        --max;
    }
    return count;
}

void TStdio::BufferByte(unsigned char byte) { Put(&byte, 1); }

void TStdio::BufferBytes(unsigned char *data, unsigned short count) { Put(data, count); }

void TStdio::SendByte(unsigned char byte) {
    Put(&byte, 1);
    StdoutFlush();
}

void TStdio::SendBytes(unsigned char *data, unsigned short count) {
    Put(data, count);
    StdoutFlush();
}

void TStdio::UnbufferBytes() { StdoutFlush(); }

unsigned short TStdio::Carrier() { return 1; }

void TStdio::ClearOutbound() { StdoutDiscard(); }

void TStdio::ClearInbound() { kbclear(); }
