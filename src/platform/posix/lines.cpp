// The table of open serial devices, and putting a device back at close.
#include "platform/posix/lines.h"

#include <ctime>
#include <new>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/line_settings.h"

namespace platform {
namespace {

constexpr int kBlockLines = 256;

// The entries of the descriptors first to first + 255. Blocks are only ever
// added, at the head, so a reader walks them without a lock.
struct Block {
    int first = 0;
    Block *next = nullptr;
    Line lines[kBlockLines];
};

Block lowest;
std::atomic<Block *> blocks{&lowest};

int FirstOf(int fd) { return fd - fd % kBlockLines; }

Block *Find(Block *from, int first) {
    for (Block *block = from; block != nullptr; block = block->next) {
        if (block->first == first)
            return block;
    }
    return nullptr;
}

// The block for fd's range, added if there is none. The head a search
// started from is the one the new block must go in front of: if another
// thread added the same range meanwhile, the exchange fails and the search
// finds its block.
Block *BlockFor(int fd) {
    int first = FirstOf(fd);
    Block *added = nullptr;
    for (;;) {
        Block *head = blocks.load(std::memory_order_acquire);
        if (Block *found = Find(head, first)) {
            delete added;
            return found;
        }
        if (added == nullptr && (added = new (std::nothrow) Block) == nullptr)
            return nullptr;
        added->first = first;
        added->next = head;
        if (blocks.compare_exchange_weak(head, added, std::memory_order_release, std::memory_order_relaxed))
            return added;
    }
}

// Output still queued in the driver would go out at the restored speed and
// framing, garbled. Waits up to a second for it to leave (a line held off by
// flow control may never drain); true once the queue is empty.
bool OutputDrained(int fd) {
    for (int waited = 0; waited < 1000; ++waited) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0)
            return true;
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Settings first: applying them may move DTR and RTS.
void PutBack(int fd, const Line &line) {
    if (!OutputDrained(fd))
        return;
    ApplyLine(fd, line.original, line.originalSpeeds);
    if (line.hasControlLines)
        SetControlLines(fd, line.originalControls);
}

} // namespace

// An entry already held for fd is stale: its descriptor was closed behind
// our back, and the number is now the new device's.
Line *ClaimLine(int fd) {
    if (fd < 0)
        return nullptr;
    Block *block = BlockFor(fd);
    if (block == nullptr)
        return nullptr;
    Line *line = &block->lines[fd - block->first];
    line->owner.store(getpid(), std::memory_order_release);
    return line;
}

Line *FindLine(int fd) {
    if (fd < 0)
        return nullptr;
    Block *block = Find(blocks.load(std::memory_order_acquire), FirstOf(fd));
    if (block == nullptr)
        return nullptr;
    Line *line = &block->lines[fd - block->first];
    return line->owner.load(std::memory_order_acquire) != 0 ? line : nullptr;
}

// A forked child that ends closes its copy of the descriptor; the line is
// still the parent's, who goes on reading it raw and exclusively.
void ReleaseLine(int fd) {
    Line *line = FindLine(fd);
    if (line == nullptr)
        return;
    if (line->owner.load(std::memory_order_relaxed) == getpid()) {
        PutBack(fd, *line);
        if (line->madeExclusive)
            ioctl(fd, TIOCNXCL, nullptr);
    }
    line->owner.store(0, std::memory_order_release);
}

} // namespace platform
