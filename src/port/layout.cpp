// The field layout is part of the library's interface: applications compiled
// against these headers read and write the fields at these offsets. Nothing
// here runs; the build fails when a field moves.
#include <cstddef>

#include "tcom.h"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

namespace {

// A handle, pointer or vtable pointer: 4 bytes on 32-bit Windows, 8 on 64-bit POSIX.
constexpr std::size_t P = sizeof(void *);
constexpr std::size_t Com = P + 2 + 2 + 2 + 2048 + 128 + P;

static_assert(offsetof(TCom, Abort) == P);
static_assert(offsetof(TCom, InCount) == P + 2);
static_assert(offsetof(TCom, OutCount) == P + 4);
static_assert(offsetof(TCom, InBuffer) == P + 6);
static_assert(offsetof(TCom, OutBuffer) == P + 2054);
static_assert(offsetof(TCom, InNext) == P + 2182);
static_assert(sizeof(TCom) == Com);

static_assert(offsetof(TSerial, PortName) == Com);
static_assert(offsetof(TSerial, BaudRate) == Com + 16);
static_assert(offsetof(TSerial, DataBits) == Com + 20);
static_assert(offsetof(TSerial, StopBits) == Com + 22);
static_assert(offsetof(TSerial, Parity) == Com + 24);
static_assert(offsetof(TSerial, Handle) == Com + 25);
static_assert(sizeof(TSerial) == Com + 25 + P);

static_assert(offsetof(TTcpip, ClientAddress) == Com);
static_assert(offsetof(TTcpip, ClientName) == Com + 16);
static_assert(offsetof(TTcpip, LocalAddress) == Com + 144);
static_assert(offsetof(TTcpip, LocalIP) == Com + 160);
static_assert(offsetof(TTcpip, Socket) == Com + 164);
static_assert(offsetof(TTcpip, ListenSocket) == Com + 168);
static_assert(offsetof(TTcpip, Closed) == Com + 172);
static_assert(offsetof(TTcpip, InIndex) == Com + 174);
static_assert(sizeof(TTcpip) == Com + 176);

static_assert(offsetof(TPipe, PeerReadHandle) == Com);
static_assert(offsetof(TPipe, PeerWriteHandle) == Com + P);
static_assert(offsetof(TPipe, ReadHandle) == Com + 2 * P);
static_assert(offsetof(TPipe, WriteHandle) == Com + 3 * P);
static_assert(sizeof(TPipe) == Com + 4 * P);

static_assert(offsetof(TStdio, Reserved) == Com);
static_assert(sizeof(TStdio) == Com + 2);

// The figures as the 32-bit Windows tables give them.
static_assert(P != 4 || (Com == 2190 && sizeof(TSerial) == 2219 && sizeof(TTcpip) == 2366 && sizeof(TPipe) == 2206 &&
                         sizeof(TStdio) == 2192));

} // namespace
