// DTR and RTS at close. A pseudo-terminal has no modem lines, so this binary
// gives its ttys a pair: the library's own TIOCM* requests are answered here,
// from one set of lines, and every other request goes to the system. The rest
// of the line (its settings, exclusivity, the bytes) is the real pty's.
#include <gtest/gtest.h>

#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>

#include "platform/posix/api.h"
#include "support/pty.h"

namespace {

int modemLines = 0; // TIOCM_* bits of the one simulated set

using Ioctl = int (*)(int, unsigned long, ...);

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list rest;
    va_start(rest, request);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    int *lines = static_cast<int *>(argument);
    switch (request) {
    case TIOCMGET: *lines = modemLines; return 0;
    case TIOCMSET: modemLines = *lines; return 0;
    case TIOCMBIS: modemLines |= *lines; return 0;
    case TIOCMBIC: modemLines &= ~*lines; return 0;
    default: break;
    }
    static const auto system = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return system(fd, request, argument);
}

namespace {

using namespace platform;
using support::Pty;

TEST(ControlLines, ClosingPutsDtrAndRtsBackAsTheLineHadThem) {
    for (int found : {0, TIOCM_DTR, TIOCM_RTS, TIOCM_DTR | TIOCM_RTS}) {
        Pty pty;
        if (!pty.Ok())
            GTEST_SKIP() << "no pseudo-terminal to be had here";
        modemLines = found | TIOCM_CTS;
        HANDLE line = CreateFileA(pty.Name(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(line, INVALID_HANDLE_VALUE);

        DCB dcb{};
        ASSERT_TRUE(GetCommState(line, &dcb));
        EXPECT_EQ(dcb.fDtrControl, (found & TIOCM_DTR) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE) << found;
        EXPECT_EQ(dcb.fRtsControl, (found & TIOCM_RTS) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE) << found;
        // Both the other way round while the line is held.
        dcb.fDtrControl = (found & TIOCM_DTR) != 0 ? DTR_CONTROL_DISABLE : DTR_CONTROL_ENABLE;
        dcb.fRtsControl = (found & TIOCM_RTS) != 0 ? RTS_CONTROL_DISABLE : RTS_CONTROL_ENABLE;
        ASSERT_TRUE(SetCommState(line, &dcb));
        ASSERT_EQ(modemLines & (TIOCM_DTR | TIOCM_RTS), found ^ (TIOCM_DTR | TIOCM_RTS));

        EXPECT_TRUE(CloseHandle(line));
        EXPECT_EQ(modemLines, found | TIOCM_CTS) << "found " << found;
    }
}

} // namespace
