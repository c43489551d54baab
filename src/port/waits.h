// How the transports wait: the bound on every wait that Abort may end, and
// the write loop that serial, TCP and pipe ports share.
#ifndef TCOM_PORT_WAITS_H
#define TCOM_PORT_WAITS_H

namespace port {

// Every wait that Abort may end sleeps in the system until the link can act
// or this much time has passed, and then tests Abort again: set from another
// thread, Abort ends the wait within 2 ms (one bound and the return). Shorter
// would only wake an idle port more often.
constexpr unsigned kWaitMilliseconds = 1;

// How one write call went.
struct Written {
    unsigned short taken; // the bytes the link took, at most those offered
    bool broken;          // the link has failed: no further write is made
};

// Writes `count` bytes from `data` until the link has taken all of them, a
// write finds it broken, or the transport ends the loop; returns how many
// were taken. Bytes taken are never offered again. Each transport names its
// own policy in `Link`:
//
//   Written Write(const unsigned char *data, unsigned short count);
//       one write call;
//   void WaitForRoom(const Written &last);
//       after a write that left bytes: sleeps in the system until the link
//       can take more or the bound passes (or not at all, where the write
//       itself waited);
//   bool GoOn(const Written &last);
//       then: whether to write on (Abort, the carrier, ...).
//
// The first write is made before anything is tested, so a count of 0 makes
// one write of no bytes.
template <class Link>
unsigned short WriteLoop(Link &link, const unsigned char *data, unsigned short count) {
    unsigned short done = 0;
    for (;;) {
        const Written last = link.Write(data + done, static_cast<unsigned short>(count - done));
        done = static_cast<unsigned short>(done + (last.taken < count - done ? last.taken : count - done));
        if (done == count || last.broken)
            return done;
        link.WaitForRoom(last);
        if (!link.GoOn(last))
            return done;
    }
}

} // namespace port

#endif
