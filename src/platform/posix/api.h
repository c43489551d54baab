// The Win32 and WinSock 1.1 vocabulary, as implemented over POSIX.
//
// Only what the transports call is declared, with the Windows signatures and
// the behaviour the transports rely on. Types and functions live in
// namespace platform so that names shared with the C library (socket, send,
// htons, ...) never meet its declarations; constants are macros, as on
// Windows, so that the transports spell them the same way on both targets.
//
// The table is the contract: each call the transports make, the POSIX calls
// behind it, what the transports rely on, and the test suites under tests/
// that pin it (TEST(Suite, ...)). On Windows the same calls are the system's
// (src/platform/win32), and tests/fake scripts them. A call the transports
// take up gets a row here, its declaration below, an implementation on both
// targets, a script in the fake and a test.
//
// A call that fails leaves errno as the system set it (a WinSock call also
// sets WSAGetLastError), so an application learns why an Initialize returned
// 0 from errno, as it does from GetLastError on Windows.
//
// Call                 POSIX form             What the transports rely on                Pinned by
// -------------------- ---------------------- ------------------------------------------ ---------------------
//
// Files and devices
// CreateFileA          open, flock, TIOCEXCL, COMn is /dev/ttyS<n-1>; only a terminal    DevicePath, CommPty,
//                      termios2 (raw)         opens, blocking and raw; share 0 holds it  CommExclusive,
//                                             exclusively; a failure leaves no           CommFile, SerialPty
//                                             descriptor and errno telling why (ENOENT,
//                                             EBUSY, ENOTTY, EINVAL)
// ReadFile             read, poll             a terminal read returns at once with what  PipePosix, ReadTiming,
//                                             has come, and with nothing, waits for a    CommPty,
//                                             first byte as its time-outs say, to the    PipePair
//                                             millisecond; fails once the line hung up;
//                                             a pipe read waits for a byte, even on a
//                                             non-blocking descriptor or for a read of
//                                             none (which leaves the byte), and fails
//                                             once the writer has gone; signals never
//                                             end it
// WriteFile            pwritev2               a write into a pipe whose reader has gone  BrokenPipe, PipePosix
//                      (RWF_NOSIGNAL), or     fails and raises no SIGPIPE, with no fstat
//                      write with SIGPIPE
//                      masked
//                                             per write once the descriptor is known a
//                                             pipe; signals never end it
// CloseHandle          close                  a serial line gets its settings, speeds,   SerialPty,
//                                             DTR and RTS back as found, in the process  ControlLines
//                                             that opened it only
// Sleep                nanosleep              the whole time, through signals            Sleep
//
// Serial communications
// GetCommState         tcgetattr, TCGETS2     the framing and speed the line has; what   DcbTermios, CommPty
//                                             termios cannot hold (DSR flow, XON and
//                                             XOFF limits) as last set
// SetCommState         tcsetattr, TCSETS2,    all or nothing: a DCB the line cannot      DcbTermios, CommPty,
//                      TIOCMBIS, TIOCMBIC     carry, or that the driver takes in part,   SerialPty
//                                             fails and leaves the line as it was; both
//                                             speeds follow every change
// GetCommTimeouts,     VMIN and VTIME, and    ReadIntervalTimeout MAXDWORD with no       ReadTiming, CommPty
// SetCommTimeouts      ReadFile's own wait    totals makes every read return at once;
//                                             interval and multiplier MAXDWORD with a
//                                             constant: what has come, else a wait of
//                                             at most the constant for a first byte;
//                                             the write time-outs are kept, not applied
// ClearCommError       FIONREAD, TIOCOUTQ     the bytes received and not yet read        CommPty
//                                             (cbInQue), without waiting or reading
// GetCommModemStatus   TIOCMGET               CTS, DSR, RING and RLSD (carrier); fails   CommPty
//                                             on a line without modem lines (a
//                                             pseudo-terminal)
// PurgeComm            tcflush                RXCLEAR and TXCLEAR drop what the driver   CommPty
//                                             holds; the aborts have nothing in flight
//                                             to cancel
//
// Anonymous pipes
// CreatePipe           pipe2                  both ends close-on-exec unless             PipePosix
//                                             bInheritHandle
// PeekNamedPipe        poll, FIONREAD         counts what waits without taking it; fails PipeChild, PipeJoined,
//                                             once the writer has gone and nothing       PipePair
//                                             waits, and on what is no pipe
// SetHandleInformation fcntl (FD_CLOEXEC)     HANDLE_FLAG_INHERIT clears close-on-exec,  PipePosix, PipeChild
//                                             its absence sets it
//
// WinSock 1.1
// WSAStartup           (nothing to start)     succeeds, version 1.1                      Sockets
// WSAGetLastError      (per-thread code)      the WinSock code of the calling thread's   Sockets
//                                             last failure; errno is left as the system
//                                             set it
// socket               socket (SOCK_CLOEXEC)  close-on-exec, and never descriptor 0,     Connected,
//                                             which means no socket in the ports         Descriptors
// bind                 setsockopt             a port just left (TIME_WAIT) binds again   Connected,
//                      (SO_REUSEADDR), bind   at once; one another socket listens on     FailedOpen, BadInput
//                                             fails, errno EADDRINUSE
// listen, accept       listen, accept4        accept on a non-blocking listener fails at Sockets, BadInput
//                      (SOCK_CLOEXEC)         once while nobody waits; the client's
//                                             address and port in network order
// connect              connect                a refusal fails with WSAECONNREFUSED; a    Sockets, Descriptors,
//                                             connect a signal interrupted is waited     Select
//                                             out, never started again; on a
//                                             non-blocking socket WSAEWOULDBLOCK, and
//                                             select tells how it ended
// select               poll                   each set keeps its ready sockets: read     Select
//                                             (bytes, the peer's close), write (room,
//                                             connected), failed (a connect refused);
//                                             waits no longer than its time-out; a
//                                             signal ends it as a time-out
// recv, send           recv, send             0 from recv at the peer's close;           Sockets, Signals,
//                      (MSG_NOSIGNAL)         WSAEWOULDBLOCK when non-blocking and       Reset,
//                                             nothing can move; send raises no SIGPIPE;
//                                             signals never end a call                   PeerStopsReading
// closesocket          close                  the descriptor is gone whatever it returns Descriptors
// ioctlsocket          fcntl (O_NONBLOCK)     FIONBIO, a type of its own, switches       Sockets
//                                             blocking both ways
// gethostname,         gethostname,           IPv4 addresses in network order, in the    Lookup, HostNames
// gethostbyname        getaddrinfo,           calling thread's storage; this machine's
//                      getifaddrs             own name from its interfaces, never from a
//                                             name server; names that cannot resolve
//                                             fail at once
// inet_addr, htons     inet_addr; inline      dotted texts as WinSock reads them         Lookup
//
// Console (platform/console.h)
// kbhit, getch,        /dev/tty, termios,     keys as typed without echo, 0 then the     ConsoleKeys,
// kbclear              key_decoder            scan code for the others; a process in the KeyDecoder;
//                                             background is never stopped                background_in_tmux.sh
// StdoutWrite,         stdout, write          the port's bytes keep their order with     ConsoleOutput
// StdoutFlush,                                printf's; Discard drops only the port's
// StdoutDiscard
#ifndef TCOM_PLATFORM_POSIX_API_H
#define TCOM_PLATFORM_POSIX_API_H

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/posix/handles.h"

namespace platform {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using HANDLE = void *;

// ---- Files and devices ----------------------------------------------------

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void *lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct OVERLAPPED;

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read, OVERLAPPED *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, OVERLAPPED *overlapped);
BOOL CloseHandle(HANDLE object);
void Sleep(DWORD milliseconds);

// ---- Serial communications --------------------------------------------------

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

BOOL GetCommState(HANDLE file, DCB *dcb);
BOOL SetCommState(HANDLE file, DCB *dcb);
BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts);
BOOL GetCommModemStatus(HANDLE file, DWORD *status);
BOOL PurgeComm(HANDLE file, DWORD flags);

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;  // bytes received and not yet read
    DWORD cbOutQue; // bytes written and not yet sent
};

// The device's queues, without waiting; no line errors are kept here, so
// *errors is always 0.
BOOL ClearCommError(HANDLE file, DWORD *errors, COMSTAT *status);

// ---- Anonymous pipes ------------------------------------------------------

// Both ends are inherited by child processes only when `security` says
// bInheritHandle; the size is left to the system.
BOOL CreatePipe(HANDLE *readEnd, HANDLE *writeEnd, SECURITY_ATTRIBUTES *security, DWORD size);
// Counts the bytes waiting without taking any (no data is copied: *read is 0).
// Fails once the writer has gone and nothing waits.
BOOL PeekNamedPipe(HANDLE pipe, void *buffer, DWORD size, DWORD *read, DWORD *available, DWORD *leftInMessage);
// HANDLE_FLAG_INHERIT in `mask` sets whether child processes inherit the
// handle (close-on-exec when they do not).
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);

// ---- WinSock 1.1 ------------------------------------------------------------

using SOCKET = std::uint32_t;
using u_short = std::uint16_t;
using u_int = std::uint32_t;
using u_long = std::uint32_t;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
};

struct in_addr {
    u_long s_addr;
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

// WinSock's set: a count and the sockets themselves, not a bit per descriptor,
// so a set holds any socket whatever its number. 64 is WinSock's default size.
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[64];
};

struct hostent {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};

int WSAStartup(WORD version, WSADATA *data);
int WSAGetLastError();
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr *address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr *address, int *length);
int connect(SOCKET s, const sockaddr *address, int length);
int recv(SOCKET s, char *buffer, int length, int flags);
int send(SOCKET s, const char *buffer, int length, int flags);
int closesocket(SOCKET s);
// ioctlsocket's commands have a type of their own, so that no other number
// spelled FIONBIO (the system's <sys/ioctl.h> has one) can reach the call: it
// would not compile, where it would leave the socket blocking unnoticed.
enum class SocketCommand : std::uint32_t { NonBlocking = 0x8004667eu };
int ioctlsocket(SOCKET s, SocketCommand command, u_long *argument);
// Waits until a socket of `readable` can be read (data, a closed peer, or a
// client to accept), one of `writable` can take bytes (or has connected), or
// one of `failed` has failed to connect, at most `timeout` (null: no limit).
// Each set is left holding only its sockets that are ready; the result is how
// many are, 0 when the time ran out. The first argument is not used.
int select(int ignored, fd_set *readable, fd_set *writable, fd_set *failed, const timeval *timeout);
int gethostname(char *name, int length);
// Thread-safe here: the result lives in storage of the calling thread until
// its next call.
hostent *gethostbyname(const char *name);
unsigned long inet_addr(const char *text);

inline u_short htons(u_short value) { return static_cast<u_short>((value << 8) | (value >> 8)); }

// ---- Console ------------------------------------------------------------------

// The console calls are declared in platform/console.h. Here the keys come
// from the controlling terminal (/dev/tty, whatever standard input is): kbhit
// is 0 and getch -1 without one.

} // namespace platform

#define INVALID_HANDLE_VALUE (platform::HandleOf(-1))
#define MAXDWORD 0xffffffffu
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u
#define HANDLE_FLAG_INHERIT 0x00000001u
#define TRUE 1
#define FALSE 0

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3
#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#define MAKEWORD(low, high) static_cast<platform::WORD>(((high) << 8) | (low))
#define INVALID_SOCKET (~static_cast<platform::SOCKET>(0))
#define SOCKET_ERROR (-1)
#define WSAEINTR 10004
#define WSAEWOULDBLOCK 10035
#ifndef INADDR_NONE
#define INADDR_NONE 0xffffffffu
#endif
#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef INADDR_ANY
#define INADDR_ANY 0u
#endif
// WinSock's value, whichever system header spoke first.
#undef FIONBIO
#define FIONBIO (platform::SocketCommand::NonBlocking)

#endif
