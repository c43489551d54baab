// Runs TStdio operations named on its command line and reports each result as
// a line on descriptor 3, for the tests that drive it from a terminal.
//
//   k            BytesReady                  "k <result>"
//   K            BytesReady until it is 1    "K <result>" (gives up after 10 s)
//   r            ReadByte                    "r <byte>"
//   R<max>       ReadBytes                   "R <count> <byte>..."
//   c / x        ClearInbound / ClearOutbound
//   w            waits for a byte on descriptor 4, the test's go-ahead
//   b<text>      BufferBytes                 output commands report their
//   1<char>      BufferByte                  letter once done
//   s<text>      SendBytes
//   S<char>      SendByte
//   a            SendBytes of every byte value 0..255
//   u / U        UnbufferBytes of this object / of a second TStdio
//   p<text>      the program's own output: fputs to stdout, no flush
//   t            ReadByte on a second thread  "t <byte>", and once that read
//                waits, BytesReady here       "k <result>"
//   A            abort()
//   E            sets the terminal's erase key to Ctrl+H itself  "E"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tcom.h"

namespace {

void Report(const std::string &line) {
    std::string text = line + "\n";
    if (write(3, text.data(), text.size()) < 0)
        std::_Exit(2);
}

unsigned char *Bytes(const char *text) { return reinterpret_cast<unsigned char *>(const_cast<char *>(text)); }

unsigned short Length(const char *text) { return static_cast<unsigned short>(std::strlen(text)); }

std::string Done(char command) { return std::string(1, command); }

// A read waits with the terminal's signal keys off (up to 10 s).
void WaitUntilReading() {
    int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios settings{};
    while (tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ISIG) != 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close(terminal);
}

void Run(TStdio &port, TStdio &other, const char *command) {
    const char *arg = command + 1;
    // clang-format off
    switch (command[0]) {
    case 'k': Report("k " + std::to_string(port.BytesReady())); break;
    case 'K': {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        unsigned short ready = 0;
        while ((ready = port.BytesReady()) != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Report("K " + std::to_string(ready));
        break;
    }
    case 'r': Report("r " + std::to_string(port.ReadByte())); break;
    case 'R': {
        unsigned char got[256];
        unsigned short count = port.ReadBytes(got, static_cast<unsigned short>(std::atoi(arg)));
        std::string line = "R " + std::to_string(count);
        for (unsigned short i = 0; i < count; ++i)
            line += " " + std::to_string(got[i]);
        Report(line);
        break;
    }
    case 'c': port.ClearInbound(); Report("c"); break;
    case 'x': port.ClearOutbound(); Report(Done('x')); break;
    case 'w': {
        char go;
        if (read(4, &go, 1) != 1)
            std::_Exit(3);
        Report("w");
        break;
    }
    case 'b': port.BufferBytes(Bytes(arg), Length(arg)); Report(Done('b')); break;
    case '1': port.BufferByte(static_cast<unsigned char>(arg[0])); Report(Done('1')); break;
    case 's': port.SendBytes(Bytes(arg), Length(arg)); Report(Done('s')); break;
    case 'S': port.SendByte(static_cast<unsigned char>(arg[0])); Report(Done('S')); break;
    case 'p': std::fputs(arg, stdout); Report(Done('p')); break;
    case 'a': {
        unsigned char all[256];
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<unsigned char>(i);
        port.SendBytes(all, 256);
        Report(Done('a'));
        break;
    }
    case 'u': port.UnbufferBytes(); Report(Done('u')); break;
    case 'U': other.UnbufferBytes(); Report(Done('U')); break;
    case 't': {
        std::thread reader([&port] { Report("t " + std::to_string(port.ReadByte())); });
        WaitUntilReading();
        Report("k " + std::to_string(port.BytesReady()));
        reader.join();
        break;
    }
    case 'A': std::abort();
    case 'E': {
        int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        tcgetattr(terminal, &settings);
        settings.c_cc[VERASE] = 8;
        tcsetattr(terminal, TCSANOW, &settings);
        close(terminal);
        Report("E");
        break;
    }
    default: std::_Exit(4);
    }
    // clang-format on
}

} // namespace

int main(int argc, char **argv) {
    TStdio port;
    TStdio other;
    for (int i = 1; i < argc; ++i)
        Run(port, other, argv[i]);
    return 0;
}
