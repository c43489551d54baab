// The Win32 and WinSock 1.1 vocabulary, as implemented over POSIX.
//
// Only what the transports call is declared, with the Windows signatures and
// the behaviour the transports rely on. Types and functions live in
// namespace platform so that names shared with the C library (socket, send,
// htons, ...) never meet its declarations; constants are macros, as on
// Windows, so that the transports spell them the same way on both targets.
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

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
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

// ---- Anonymous pipes ------------------------------------------------------

// Both ends are inherited by child processes only when `security` says
// bInheritHandle; the size is left to the system.
BOOL CreatePipe(HANDLE *readEnd, HANDLE *writeEnd, SECURITY_ATTRIBUTES *security, DWORD size);
// Counts the bytes waiting without taking any (no data is copied: *read is 0).
// Fails once the writer has gone and nothing waits.
BOOL PeekNamedPipe(HANDLE pipe, void *buffer, DWORD size, DWORD *read, DWORD *available,
                   DWORD *leftInMessage);
// HANDLE_FLAG_INHERIT in `mask` sets whether child processes inherit the
// handle (close-on-exec when they do not).
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);

// ---- WinSock 1.1 ------------------------------------------------------------

using SOCKET = std::uint32_t;
using u_short = std::uint16_t;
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
int gethostname(char *name, int length);
// Thread-safe here: the result lives in storage of the calling thread until
// its next call.
hostent *gethostbyname(const char *name);
unsigned long inet_addr(const char *text);

inline u_short htons(u_short value) {
    return static_cast<u_short>((value << 8) | (value >> 8));
}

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
