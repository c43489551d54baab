#include "child_pipe.h"

namespace tcomcat {

namespace {

// How long a program that has lost its input gets to exit by itself.
constexpr unsigned kGraceMilliseconds = 1000;

} // namespace

ChildPipe::~ChildPipe() { Finish(); }

bool ChildPipe::Start(const std::string &command, std::string &error) {
    if (!sys::OpenProgramPipes(*this)) {
        error = "cannot create the pipes for the program";
        return false;
    }
    void *input = PeerReadHandle;
    void *output = PeerWriteHandle;
    started_ = child_.Start(command, input, output, &ChildPipe::Exited, this, error);
    PeerReadHandle = input;
    PeerWriteHandle = output;
    return started_;
}

int ChildPipe::Finish() {
    void *read = ReadHandle;
    void *write = WriteHandle;
    sys::CloseEnd(read);
    sys::CloseEnd(write);
    ReadHandle = read;
    WriteHandle = write;
    if (started_) {
        started_ = false;
        exitedByItself_ = child_.Finish(kGraceMilliseconds);
        status_ = child_.Status();
    }
    return status_;
}

// Runs on the thread that saw the exit: another thread ending our waits is
// what Abort is for, and the bridge's wait ends too (a process the program
// started may hold its pipes, which then show nothing).
void ChildPipe::Exited(void *self) {
    tcom::RaiseAbort(*static_cast<ChildPipe *>(self));
    sys::Wake();
}

unsigned short ChildPipe::BytesReady() {
    unsigned short ready = TPipe::BytesReady();
    // TPipe clears Abort before it peeks: an exit seen before then must stay seen.
    if (child_.Exited())
        tcom::RaiseAbort(*this);
    return ready;
}

unsigned short ChildPipe::Carrier() { return child_.Exited() ? 0 : 1; }

} // namespace tcomcat
