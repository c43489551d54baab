#include "modem_lines.h"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

thread_local bool answering = false;

bool IsModemLineRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

} // namespace

// Replaces the C library's ioctl for the whole executable; it passes every
// request straight to the kernel unless this thread is answering.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    long result = ::syscall(SYS_ioctl, fd, request, argument);
    if (result < 0 && errno == ENOTTY && answering && IsModemLineRequest(request)) {
        if (request == TIOCMGET)
            *static_cast<int *>(argument) = 0;
        return 0;
    }
    return static_cast<int>(result);
}

namespace bench {

AnswerModemLines::AnswerModemLines() { answering = true; }

AnswerModemLines::~AnswerModemLines() { answering = false; }

} // namespace bench
