// A port as the bridge drives it: reads what has come, writes only what the
// far side takes without waiting, passes on the end of the stream, and names
// the handles a wait watches.
//
// The bridge knows links only through this interface, so a link that
// transforms the bytes can sit between a port and the bridge by wrapping
// another link.
#ifndef TCOMCAT_LINK_H
#define TCOMCAT_LINK_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "system.h"
#include "tcom/com.h"

namespace tcomcat {

class Link {
public:
    virtual ~Link() = default;
    // Up to `max` bytes that have come; 0 when none wait. Never waits.
    virtual std::size_t Read(unsigned char *into, std::size_t max) = 0;
    // How much of `data` the far side took (0 when it has no room now). Never
    // waits. A side that can take nothing ever again is Gone from then on.
    virtual std::size_t Write(const unsigned char *data, std::size_t count) = 0;
    // No more bytes will come from this side: its peer ended its stream.
    virtual bool InputEnded() = 0;
    // Nothing can be written to this side again: the program exited, the
    // device went away, the user quit, the connection broke.
    virtual bool Gone() = 0;
    // The other side has ended: this side's far end reads the end of its
    // stream, where the link has one.
    virtual void EndOutput() = 0;
    // What to watch while waiting for bytes to read (kNoWait: nothing).
    virtual std::intptr_t ReadHandle() = 0;
    // What to watch while waiting for room to write.
    virtual std::intptr_t WriteHandle() = 0;
    // Whether bytes that come from this side are read even when the other
    // side takes none: the console, whose keys may hold the quit escape. A
    // person types far fewer bytes than a link would carry.
    virtual bool ReadsAlways() const { return false; }
    // Whether this side's stream is read to its end (within the grace period)
    // even once nothing can be written to the other side: a connection
    // closed with the peer's bytes unread is reset, and the peer may lose
    // the last bytes we sent it.
    virtual bool Lingers() const { return false; }
};

// The link for `port`, one of tcomcat's ports (TTcpip, a ChildPipe, a
// SerialLine or the console).
std::unique_ptr<Link> MakeLink(TCom &port);

} // namespace tcomcat

#endif
