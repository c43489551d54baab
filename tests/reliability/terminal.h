// Pseudo-terminals for the serial port: the port opens the terminal side by
// name, the test holds the master side.
#ifndef TCOM_TESTS_RELIABILITY_TERMINAL_H
#define TCOM_TESTS_RELIABILITY_TERMINAL_H

#include "tcom.h"

namespace reliability {

class Terminal {
public:
    Terminal();
    ~Terminal(); // closes the master side if still open
    bool Made() const { return master_ >= 0; }
    int Master() const { return master_; }
    const char *Name() const { return name_; }
    // Names the terminal side in `port` and opens it; true when Initialize did.
    bool Open(TSerial &port) const;
    void CloseMaster();

    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

private:
    int master_ = -1;
    char name_[64] = {};
};

} // namespace reliability

#endif
