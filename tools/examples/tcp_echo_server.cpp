// tools/examples/tcp_echo_server.cpp: serves TCP clients one after another,
// sending back what each sends, until it is ended (Ctrl+C).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <tcom.h>

// One client on a port of its own: a connection the peer closed is closed
// for good for the object that saw it, so each client gets a new one.
static void Serve(unsigned short handle) {
    TTcpip client;
    client.Initialize(0, handle);                 // adopts the connection; closes it when destroyed
    unsigned char buffer[sizeof client.InBuffer];
    for (;;) {
        unsigned short got = client.ReadBytes(buffer, sizeof buffer);   // waits; 0 once the client has gone
        if (got == 0)
            return;
        client.SendBytes(buffer, got);
    }
}

int main(int argc, char **argv) {
    unsigned short port = static_cast<unsigned short>(argc > 1 ? std::atoi(argv[1]) : 7000);
    TTcpip listener;
    if (!listener.Initialize(port, 0))            // 0: the port is taken, or not ours to use
        return 1;
    for (;;) {
        unsigned short handle = listener.WaitClient();   // never waits: poll, with a pause of your own
        if (handle == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::printf("client %s\n", listener.ClientAddress);
        std::fflush(stdout);
        listener.Socket = 0;                      // the client's port closes it, not the listener
        Serve(handle);
    }
}
