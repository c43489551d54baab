// The console endpoint: the terminal tcomcat runs in, or its standard input
// and output when they are not a terminal.
//
// A terminal is read byte by byte as it sends them (raw, no echo, no keys
// turned into signals) and its typing goes through KeyFilter; its settings
// come back when the endpoint goes. Standard input that is a pipe or a file
// is passed on exactly, and its end is the console's end. One implementation
// per target (console_posix.cpp, console_win32.cpp).
#ifndef TCOMCAT_CONSOLE_H
#define TCOMCAT_CONSOLE_H

#include <string>

#include "console_keys.h"
#include "endpoint.h"
#include "tcom/pipe.h"

namespace tcomcat {

// A console on two handles: bytes in from `input`, out to `output`. When
// `typed`, the input is a terminal's typing and goes through a KeyFilter; the
// escape ends the link (Carrier turns 0). The end of the input is only that:
// unlike a TPipe, whose failed peek sets Abort and stops its writes, the
// console still shows what the other side answers.
class ConsoleStream : public TPipe {
public:
    ConsoleStream(void *input, void *output, bool typed, ConsoleOptions options);

    unsigned short BytesReady() override;
    unsigned short ReadBytes(unsigned char *destination, unsigned short max) override;
    void SendBytes(unsigned char *data, unsigned short count) override;
    // 0 once the user quit, or whoever read the output has gone.
    unsigned short Carrier() override;
    bool Typed() const { return typed_; }
    // No more bytes will come: the input's end, or the quit escape.
    bool InputEnded() const { return inputEnded_ || keys_.Quit(); }

private:
    bool typed_;
    bool inputEnded_ = false;
    bool outputGone_ = false;
    KeyFilter keys_;
};

Opened OpenConsole(const ConsoleOptions &options);

} // namespace tcomcat

#endif
