// A pseudo-terminal pair for the tests of serial lines: the port opens the
// slave by its path, the test plays the far end on the master.
#ifndef TCOM_TESTS_SUPPORT_PTY_H
#define TCOM_TESTS_SUPPORT_PTY_H

#include <chrono>
#include <cstddef>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/bytes.h"
#include "support/read_fd_posix.h"

namespace support {

using support::Bytes;

class Pty {
public:
    // The test keeps a slave descriptor of its own: it holds the pair open
    // while no port does, and reads the slave's settings.
    Pty() { ok_ = openpty(&master_, &slave_, name_, nullptr, nullptr) == 0; }
    ~Pty() {
        if (ok_) {
            CloseMaster();
            close(slave_);
        }
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool Ok() const { return ok_ && std::strlen(name_) < 16; }
    const char *Name() const { return name_; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

    // The far end goes: a port on the slave finds its line hung up.
    void CloseMaster() {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

    // Copies the slave's path into a port's 16-byte name.
    void NamePort(char (&portName)[16]) const {
        std::memset(portName, 0, sizeof portName);
        std::memcpy(portName, name_, std::strlen(name_));
    }

    termios Settings() const {
        termios line{};
        tcgetattr(slave_, &line);
        return line;
    }

    bool Send(const Bytes &bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What arrives at the master within the time, up to n bytes.
    Bytes Receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return support::ReadFromFd(master_, n, limit);
    }

private:
    bool ok_ = false;
    int master_ = -1;
    int slave_ = -1;
    char name_[64] = {};
};

using support::Pattern;

} // namespace support

#endif
