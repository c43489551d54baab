// tools/examples/pipe_child.cpp: the other end of pipe_parent.cpp. Joins the
// two pipe ends it was given by number and sends back every byte it reads,
// until the parent closes its end.
#include <cstdint>
#include <cstdlib>
#include <tcom.h>

static void *Handle(const char *number) {
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(std::strtoull(number, nullptr, 10)));
}

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    TPipe port;
    port.ConnectServer(Handle(argv[1]), Handle(argv[2]));   // PeerReadHandle: read here; PeerWriteHandle: write here
    unsigned char buffer[2048];
    for (;;) {
        unsigned short got = port.ReadBytes(buffer, sizeof buffer);
        if (got == 0)                             // the end of the stream: the parent closed its end
            return 0;
        port.SendBytes(buffer, got);
        if (port.Abort)                           // the parent has gone
            return 1;
    }
}
