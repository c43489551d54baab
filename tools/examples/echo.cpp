// tcom-echo: opens the serial device named on the command line and sends
// back every byte it receives, until Ctrl+C (or SIGTERM).
//
//   tcom-echo DEVICE [BAUD]      DEVICE: a path such as /dev/ttyUSB0, or COMn
//
// The line runs at BAUD (default 19200), 8 data bits, no parity, 1 stop bit,
// with output held while CTS is off, as TSerial's Initialize sets it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tcom.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
TSerial *running = nullptr;

// Ends a write held up by flow control too: the port's loops see Abort. A
// second Ctrl+C gets the default action (SA_RESETHAND).
void Stop(int) {
    stopRequested = 1;
    if (running != nullptr)
        tcom::RaiseAbort(*running);
}

bool ParseBaud(const char *text, unsigned long *baud) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xffffffffull)
        return false;
    *baud = static_cast<unsigned long>(value);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tcom-echo DEVICE [BAUD]   (DEVICE: a path such as /dev/ttyUSB0, or COMn)\n");
        return 2;
    }
    static TSerial port;
    const char *device = argv[1];
    std::size_t length = std::strlen(device);
    if (length == 0 || length > sizeof port.PortName - 1) {
        std::fprintf(stderr, "tcom-echo: device name must be 1 to %zu characters: %s\n",
                     sizeof port.PortName - 1, device);
        return 2;
    }
    unsigned long baud = 19200;
    if (argc == 3 && !ParseBaud(argv[2], &baud)) {
        std::fprintf(stderr, "tcom-echo: baud rate must be a whole number from 1 to 4294967295: %s\n",
                     argv[2]);
        return 2;
    }

    std::memcpy(port.PortName, device, length + 1);
    port.BaudRate = static_cast<decltype(port.BaudRate)>(baud);
    if (port.Initialize() != 1) {
        std::fprintf(stderr, "tcom-echo: cannot open %s: no such device, or another program holds it\n",
                     device);
        return 1;
    }

    running = &port;
    struct sigaction action {};
    action.sa_handler = Stop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::fprintf(stderr, "tcom-echo: echoing on %s at %lu baud; Ctrl+C stops\n", device, baud);

    unsigned long long echoed = 0;
    unsigned char buffer[sizeof port.InBuffer];
    while (stopRequested == 0) {
        // Waits in the driver, taking next to no CPU, until bytes come or
        // Stop raises Abort; then it hands out nothing and the loop ends.
        unsigned short n = port.ReadBytes(buffer, sizeof buffer);
        port.SendBytes(buffer, n);
        echoed += n;
    }
    std::fprintf(stderr, "tcom-echo: stopped after %llu bytes\n", echoed);
    return 0;
}
