// TPipe: two anonymous pipes to another process, with no inbound buffer.
//
// Reads and the wait for them happen in the system: ReadFile blocks until the
// pipe delivers a byte or its writer has gone. BytesReady only peeks, and a
// failed peek (the writer has gone and nothing waits) is what tells the port
// that its peer has gone: it sets Abort. So does a failed write, which ends
// the write loops instead of retrying forever on a pipe nobody reads.
#include "tcom/pipe.h"

#include <initializer_list>

#include "platform/platform.h"
#include "port/rules.h"
#include "port/waits.h"

using namespace platform;

namespace {

// Lets child processes inherit the end of a pipe that is meant for the other
// process.
bool Inherit(HANDLE peerEnd) {
    return SetHandleInformation(peerEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE;
}

// The pipe policy of the write loop. A write waits in the system until the
// pipe has room, so a write that took part is followed at once by another
// for the rest, until everything is taken or Abort is set. A failed write
// means the other process has closed its end: Abort records it, which also
// stops every later write until it is cleared.
struct PipeLink {
    TPipe &port;

    port::Written Write(const unsigned char *data, unsigned short count) {
        DWORD taken = 0;
        const bool failed = !WriteFile(port.WriteHandle, data, count, &taken, nullptr);
        if (failed)
            tcom::RaiseAbort(port);
        return {static_cast<unsigned short>(taken > count ? count : taken), failed};
    }
    void WaitForRoom(const port::Written &) {}
    bool GoOn(const port::Written &) { return !tcom::AbortRaised(port); }
};

// Returns how many bytes the pipe took.
unsigned short WriteOut(TPipe &port, const unsigned char *data, unsigned short count) {
    PipeLink link{port};
    return port::WriteLoop(link, data, count);
}

// The read of ReadByte and ReadBytes: waits in the system until the pipe
// delivers up to `max` bytes or its writer has gone. Returns how many came.
unsigned short ReadSome(TPipe &port, unsigned char *into, unsigned short max) {
    if (port.ReadHandle == INVALID_HANDLE_VALUE)
        return 0;
    DWORD got = 0;
    ReadFile(port.ReadHandle, into, max, &got, nullptr);
    return static_cast<unsigned short>(got < max ? got : max);
}

bool CanWrite(TPipe &port) { return port.WriteHandle != INVALID_HANDLE_VALUE && !tcom::AbortRaised(port); }

} // namespace

TPipe::TPipe()
    : PeerReadHandle(INVALID_HANDLE_VALUE), PeerWriteHandle(INVALID_HANDLE_VALUE), ReadHandle(INVALID_HANDLE_VALUE),
      WriteHandle(INVALID_HANDLE_VALUE) {
    Abort = 0;
    OutCount = 0;
}

TPipe::~TPipe() {
    for (HANDLE handle : {ReadHandle, WriteHandle, PeerReadHandle, PeerWriteHandle})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
}

// The pipes are made with no end inheritable, and then only the two peer ends
// become so. Were the port's own ends inheritable, every child the application
// starts would hold them, and the end of stream that tells each side that the
// other has gone would never come.
//
// The inbound pipe comes first; if it fails the outbound one is not
// attempted. Whatever was created stays in the fields for the destructor. The
// ends are received in locals: the packed fields need not be aligned for the
// system to store a handle through their address.
unsigned short TPipe::Initialize() {
    HANDLE readEnd;
    HANDLE writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return 0;
    ReadHandle = readEnd;
    PeerWriteHandle = writeEnd;
    if (!Inherit(PeerWriteHandle) || !CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return 0;
    PeerReadHandle = readEnd;
    WriteHandle = writeEnd;
    return Inherit(PeerReadHandle) ? 1 : 0;
}

unsigned short TPipe::ConnectServer(void *readHandle, void *writeHandle) {
    ReadHandle = readHandle;
    WriteHandle = writeHandle;
    return 1;
}

// Clears Abort before the peek and sets it when the peek fails, so Abort
// reads as "the peer has gone" after every call.
unsigned short TPipe::BytesReady() {
    if (ReadHandle == INVALID_HANDLE_VALUE)
        return 0;
    tcom::ClearAbort(*this);
    DWORD waiting = 0;
    if (!PeekNamedPipe(ReadHandle, nullptr, 0, nullptr, &waiting, nullptr)) {
        tcom::RaiseAbort(*this);
        return 0;
    }
    return waiting != 0 ? 1 : 0;
}

unsigned char TPipe::ReadByte() {
    unsigned char byte = 0;
    return ReadSome(*this, &byte, 1) == 1 ? byte : 0;
}

unsigned short TPipe::ReadBytes(unsigned char *destination, unsigned short max) {
    return ReadSome(*this, destination, max);
}

void TPipe::SendByte(unsigned char byte) {
    if (CanWrite(*this))
        WriteOut(*this, &byte, 1);
}

// A count of 0 still makes one write of zero bytes.
void TPipe::SendBytes(unsigned char *data, unsigned short count) {
    if (CanWrite(*this))
        WriteOut(*this, data, count);
}

void TPipe::UnbufferBytes() {
    if (!CanWrite(*this) || OutCount == 0)
        return;
    port::KeepUnsent(*this, WriteOut(*this, OutBuffer, OutCount));
}

void TPipe::BufferByte(unsigned char byte) { port::AppendByte(*this, byte); }

void TPipe::BufferBytes(unsigned char *data, unsigned short count) { port::AppendBytes(*this, data, count); }

unsigned short TPipe::Carrier() { return 1; }

void TPipe::ClearOutbound() { OutCount = 0; }

// Discards what waits in the inbound pipe when called, reading it into
// InBuffer, which this port does not otherwise use. Only what the peek
// counted is read, so no read waits and a peer that keeps writing cannot keep
// the call from returning.
void TPipe::ClearInbound() {
    if (ReadHandle == INVALID_HANDLE_VALUE)
        return;
    DWORD waiting = 0;
    if (!PeekNamedPipe(ReadHandle, nullptr, 0, nullptr, &waiting, nullptr))
        return;
    while (waiting != 0) {
        DWORD chunk = waiting < sizeof InBuffer ? waiting : static_cast<DWORD>(sizeof InBuffer);
        DWORD got = 0;
        ReadFile(ReadHandle, InBuffer, chunk, &got, nullptr);
        if (got == 0 || got > chunk)
            return;
        waiting -= got;
    }
}
