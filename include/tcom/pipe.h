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

    void *PeerReadHandle;
    void *PeerWriteHandle;
    void *ReadHandle;
    void *WriteHandle;
};

#pragma pack(pop)

#endif
