// TCom: the byte-stream port that every transport of the library implements.
//
// An application drives every kind of link through the eleven virtual
// operations below. The fields are public and their order and widths are part
// of the library's interface: the classes are packed to one byte, so the
// layout is the same for every compiler of a target.
//
// Counts are 16-bit, so one call moves at most 65,535 bytes. Results are 1 for
// yes or success and 0 for no or failure. No operation throws, allocates,
// prints or logs. An Initialize that returns 0 leaves the reason in errno
// (GetLastError on Windows); no other result of 0 gives one.
//
// One thread uses a port at a time. Serial, TCP and pipe ports share nothing,
// so different ports may be used on different threads at once; every console
// port of a process shares its keyboard and standard output (console.h). The
// one field another thread may touch while an operation runs is Abort.
#ifndef TCOM_COM_H
#define TCOM_COM_H

#include "tcom/export.h"

#pragma pack(push, 1)

class TCOM_API TCom {
public:
    TCom();
    virtual ~TCom();

    // 1 when at least one received byte can be had without waiting.
    virtual unsigned short BytesReady() = 0;
    // Appends to OutBuffer; the 128th byte writes the buffer out.
    virtual void BufferByte(unsigned char byte) = 0;
    virtual void BufferBytes(unsigned char *data, unsigned short count) = 0;
    // 1 while the transport considers the link up.
    virtual unsigned short Carrier() = 0;
    virtual void ClearOutbound() = 0;
    virtual void ClearInbound() = 0;
    // The next received byte, waiting for one: the serial and TCP ports until
    // it comes or Abort is set (TCP: or the connection's input has ended), the
    // pipe port in the system until it comes or the peer has gone, the console
    // port until a key is typed (255 at once without a keyboard). 0 when none
    // came, which a byte of 0 also gives: ask BytesReady first to tell them
    // apart. 0 at once on a serial, TCP or pipe port that is not open.
    virtual unsigned char ReadByte() = 0;
    // At most max bytes, and never more than one delivery from the link.
    virtual unsigned short ReadBytes(unsigned char *destination, unsigned short max) = 0;
    // Direct writes: they bypass OutBuffer, whose bytes leave only with the
    // next UnbufferBytes (except on the console, which keeps one stream).
    virtual void SendByte(unsigned char byte) = 0;
    virtual void SendBytes(unsigned char *data, unsigned short count) = 0;
    virtual void UnbufferBytes() = 0;

    // Stop flag. Another thread may set it to end a wait or a write loop of the
    // serial, TCP/IP or pipe port; the loops read it afresh on every pass. The
    // serial and TCP/IP ports wait in the system a millisecond at a time, so
    // Abort set from another thread ends any of their waits within 2 ms, plus
    // whatever delay a loaded machine adds in scheduling the thread. A pipe's
    // read, or its write into a full pipe, waits in the system until the pipe
    // acts. The application clears it again to go on. Across threads, set, clear and read
    // it with tcom::RaiseAbort, tcom::ClearAbort and tcom::AbortRaised below.
    unsigned short Abort;
    // Received bytes not yet handed out, in InBuffer (serial and TCP ports;
    // the pipe and console ports keep theirs in the system, and leave it 0).
    unsigned short InCount;
    // Bytes collected in OutBuffer by BufferByte and BufferBytes and not yet
    // written out (all but the console port, which holds its own buffer).
    unsigned short OutCount;
    // Up to one delivery from the link: what a refill read, at most 2048 bytes.
    unsigned char InBuffer[2048];
    // The outbound buffer; its 128th byte writes it out.
    unsigned char OutBuffer[128];
    // The serial port's next byte to hand out in InBuffer. The TCP port reads
    // by InIndex instead (see tcpip.h); the pipe and console ports leave it.
    unsigned char *InNext;

    TCom(const TCom &) = delete;
    TCom &operator=(const TCom &) = delete;
};

#pragma pack(pop)

// Abort shared between threads. The classes are packed to one byte, so Abort
// may stand at an odd address (a port after a char in a struct, every other
// element of an array of ports): a 16-bit access there is not atomic, and
// one that assumes alignment is undefined. Its two bytes are read and written
// one at a time instead, with atomic accesses, which is how the library's
// loops read it; they ask only whether it is nonzero, which one byte changing
// answers. A single thread may still read and assign the field directly.
namespace tcom {

namespace detail {
// Stores value into Abort one byte at a time, in memory order.
inline void StoreAbort(TCom &port, unsigned short value) {
    unsigned char split[sizeof value];
    __builtin_memcpy(split, &value, sizeof value);
    auto *bytes = static_cast<unsigned char *>(static_cast<void *>(&port.Abort));
    __atomic_store_n(bytes, split[0], __ATOMIC_RELAXED);
    __atomic_store_n(bytes + 1, split[1], __ATOMIC_RELAXED);
}
} // namespace detail

inline void RaiseAbort(TCom &port) { detail::StoreAbort(port, 1); }

inline void ClearAbort(TCom &port) { detail::StoreAbort(port, 0); }

inline bool AbortRaised(const TCom &port) {
    const auto *bytes = static_cast<const unsigned char *>(static_cast<const void *>(&port.Abort));
    return (__atomic_load_n(bytes, __ATOMIC_RELAXED) | __atomic_load_n(bytes + 1, __ATOMIC_RELAXED)) != 0;
}

} // namespace tcom

#endif
