// TTcpip: one TCP connection over IPv4, as a client (ConnectServer), as a
// server that takes one client at a time (Initialize(port, 0), WaitClient), or
// over a connected socket it adopts (Initialize(port, socket)).
//
// Every socket the port reads, writes or listens on is non-blocking. Every
// wait (for bytes to read, for room to write, for ConnectServer's connection)
// sleeps in the system a millisecond at a time until the socket can act, so
// Abort set from another thread ends it within 2 ms. ConnectServer waits no
// longer than the system's own connect time-out. Closed records that the peer
// closed the connection or it broke; it is final for the object. Sending
// stops at once; reads still hand out what the peer sent before it went, then
// return 0. Reads go by InIndex, and InNext is no read position here: it is
// null once the connection's input has ended.
//
// Socket and ListenSocket hold the system's socket handle (on POSIX, the
// file descriptor); 0 means none. Handles cross WaitClient and Initialize as
// 16-bit values.
#ifndef TCOM_TCPIP_H
#define TCOM_TCPIP_H

#include <cstdint>

#include "tcom/com.h"

#pragma pack(push, 1)

class TCOM_API TTcpip : public TCom {
public:
    TTcpip();
    ~TTcpip() override;

    // socket 0: listen on port. Otherwise adopt socket as the connection.
    unsigned short Initialize(unsigned short port, unsigned short socket);
    // host: a host name, or a dotted address when it begins with a digit.
    // A call that fails leaves the port as it was, the socket it made closed.
    unsigned short ConnectServer(char *host, unsigned short port);
    // The handle of a client taken from the listening socket, or 0; never
    // waits. A client taken starts with empty InBuffer and OutBuffer.
    unsigned short WaitClient();
    // Closes the connection and the listening socket, whichever the port
    // holds, and sets Socket and ListenSocket to 0; Closed, InBuffer and
    // OutBuffer stay as they are. The destructor calls it.
    void ClosePort();

    unsigned short BytesReady() override;
    void BufferByte(unsigned char byte) override;
    void BufferBytes(unsigned char *data, unsigned short count) override;
    unsigned short Carrier() override;
    void ClearOutbound() override;
    void ClearInbound() override;
    unsigned char ReadByte() override;
    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override;
    void SendByte(unsigned char byte) override;
    void SendBytes(unsigned char *data, unsigned short count) override;
    void UnbufferBytes() override;

    // The client WaitClient took, as a dotted address ("127.0.0.1"); after
    // Initialize(port, 0), the address listened on, "0.0.0.0". Empty until then.
    char ClientAddress[16];
    // The same dotted address as ClientAddress: no name is looked up.
    char ClientName[128];
    // This machine's address as Initialize found it (LocalIP as text).
    char LocalAddress[16];
    // This machine's IPv4 address in network byte order (the first octet in
    // the lowest byte), from its own host name; 0 when that does not resolve.
    std::uint32_t LocalIP;
    std::uint32_t Socket;
    std::uint32_t ListenSocket;
    // 1 once a read or send found the connection closed or broken; never
    // cleared, so Carrier stays 0 for the object.
    unsigned short Closed;
    // The next byte to hand out in InBuffer.
    unsigned short InIndex;
};

#pragma pack(pop)

#endif
