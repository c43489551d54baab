// tools/examples/tcp_client.cpp: sends a line to a TCP server and prints the reply.
#include <cstdio>
#include <cstdlib>
#include <tcom.h>

int main(int argc, char **argv) {
    char host[] = "localhost";                    // a text that begins with a digit is read as an address
    unsigned short port = static_cast<unsigned short>(argc > 1 ? std::atoi(argv[1]) : 7000);
    TTcpip connection;
    if (!connection.ConnectServer(host, port))    // 0: no such host, or nobody listens there
        return 1;
    unsigned char hello[] = "hello\n";
    connection.SendBytes(hello, sizeof hello - 1);  // returns once the socket has taken every byte
    unsigned char reply[64];
    unsigned short got = connection.ReadBytes(reply, sizeof reply);   // waits for one delivery
    std::fwrite(reply, 1, got, stdout);
    return got != 0 ? 0 : 1;
}
