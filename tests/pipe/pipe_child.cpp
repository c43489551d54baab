// The other process of the pipe system tests: joins the pipes it inherited
// with ConnectServer and serves them until end of stream.
//
//   pipe_child READ WRITE echo   sends back every byte it receives
//   pipe_child READ WRITE flip   sends back every byte inverted
//   pipe_child READ WRITE quit   sends back the first byte, then exits
//   pipe_child READ WRITE hold   reads and writes nothing until it is killed
//
// READ and WRITE are the inherited handles as decimal numbers. Exits with 0
// at end of stream, 1 when a write failed, 2 on a bad command line.
#include <chrono>
#include <cstring>
#include <thread>

#include "support/child.h"
#include "tcom/pipe.h"

namespace {

unsigned char buffer[65535];

int Serve(TPipe &port, bool flip, bool once) {
    for (;;) {
        unsigned short got = port.ReadBytes(buffer, once ? 1 : sizeof buffer);
        if (got == 0)
            return 0;
        if (flip)
            for (unsigned short i = 0; i < got; ++i)
                buffer[i] = static_cast<unsigned char>(~buffer[i]);
        port.SendBytes(buffer, got);
        if (port.Abort != 0)
            return 1;
        if (once)
            return 0;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    const char *mode = argv[3];
    const bool flip = std::strcmp(mode, "flip") == 0;
    const bool once = std::strcmp(mode, "quit") == 0;
    const bool hold = std::strcmp(mode, "hold") == 0;
    if (!flip && !once && !hold && std::strcmp(mode, "echo") != 0)
        return 2;
    TPipe port;
    port.ConnectServer(support::HandleFromArgument(argv[1]), support::HandleFromArgument(argv[2]));
    while (hold)
        std::this_thread::sleep_for(std::chrono::hours(1));
    return Serve(port, flip, once);
}
