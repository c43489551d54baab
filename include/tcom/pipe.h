// TPipe: two anonymous pipes to another process, one each way.
//
// Initialize creates both pipes; the other process gets PeerReadHandle and
// PeerWriteHandle (the only inheritable ends) and joins with ConnectServer.
// There is no inbound buffer: every read goes to the system. A failed peek in
// BytesReady, or a failed write, sets Abort: the peer has gone.
//
// On POSIX the handles hold file descriptors; (void *)-1 means none.
#ifndef TCOM_PIPE_H
#define TCOM_PIPE_H

#include "tcom/com.h"

#pragma pack(push, 1)

class TCOM_API TPipe : public TCom {
public:
    TPipe();
    ~TPipe() override;

    // 1 when both pipes were created.
    unsigned short Initialize();
    // Adopts the two ends another process was given; always 1.
    unsigned short ConnectServer(void *readHandle, void *writeHandle);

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

    // The ends for the other process: it reads what this port writes from
    // PeerReadHandle and writes to PeerWriteHandle. Close them once the child
    // holds them, and set them to (void *)-1; the destructor closes all four
    // ends the fields still hold.
    void *PeerReadHandle;
    void *PeerWriteHandle;
    // This port's own ends: it reads from ReadHandle and writes to WriteHandle.
    void *ReadHandle;
    void *WriteHandle;
};

#pragma pack(pop)

#endif
