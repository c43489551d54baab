// Handing a signal back to the system once our handler has done its part.
// Like handles.h, the header needs nothing of the platform layer, so tcomcat
// uses it beside the system's headers.
#ifndef TCOM_PLATFORM_POSIX_SIGNALS_H
#define TCOM_PLATFORM_POSIX_SIGNALS_H

#include <csignal>
#include <pthread.h>

namespace platform {

// Takes `signal` now with its default action, as if no handler had been
// installed: a signal that ends the process ends it here, a stop stops it
// until it is continued. The handler is reset for good; the caller installs
// its own again if it is to come back. Only async-signal-safe calls, so a
// handler may make it, also for the signal it is handling (blocked while it
// runs, unblocked here for the calling thread).
inline void RaiseAtDefault(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

} // namespace platform

#endif
