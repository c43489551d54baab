// Line speeds, set and read through the kernel's own interface.
//
// <termios.h> has codes for some rates only (the Bnnn constants), and
// glibc's cfsetispeed cannot move an input speed that the kernel's interface
// set: after 250000 and then 115200 the line would send at the new rate and
// receive at the old one. So speeds are set here alone, both directions in
// one call, in a file that does not see <termios.h> (the kernel's header
// clashes with it): linux/speed.cpp.
#ifndef TCOM_PLATFORM_POSIX_SPEED_H
#define TCOM_PLATFORM_POSIX_SPEED_H

namespace platform {

// In bits per second.
struct LineSpeeds {
    unsigned input;
    unsigned output;
};

// Sets both speeds of the tty at fd, leaving every other setting as it is:
// a standard rate by its Bnnn code (so that other programs read it as they
// always have), any other as the number. false when the driver refuses.
bool SetSpeeds(int fd, LineSpeeds speeds);

// The tty's speeds, whichever way they were set.
bool ReadSpeeds(int fd, LineSpeeds *speeds);

} // namespace platform

#endif
