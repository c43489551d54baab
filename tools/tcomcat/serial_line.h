// A serial line as tcomcat bridges it: up for as long as the device is there,
// with the line settings tcomcat asks for and the device's own put back when
// it goes.
//
// Most USB adapters and every pseudo-terminal have no carrier-detect line, so
// TSerial's Carrier would call such a line down from the start; a bridge
// needs to know when the device goes away instead. Since TSerial's direct
// writes go on after a partial write only while Carrier says 1, this also
// makes them deliver every byte for as long as the device is there.
//
// TSerial sets the line up with output held while CTS is off; every setting
// of a LineState is then applied here, flow control none included (one
// implementation per target: serial_line_posix.cpp, serial_line_win32.cpp).
#ifndef TCOMCAT_SERIAL_LINE_H
#define TCOMCAT_SERIAL_LINE_H

#include <memory>
#include <string>

#include "line_settings.h"
#include "tcom/serial.h"

namespace tcomcat {

struct ModemInputs {
    bool carrier = false;
    bool ring = false;
    bool dsr = false;
    bool cts = false;
};

// What the device received wrong, or a break it received.
struct LineErrors {
    bool breakReceived = false;
    bool framing = false;
    bool parity = false;
    bool overrun = false;
};

class SerialLine : public TSerial {
public:
    SerialLine();
    ~SerialLine() override;

    // Opens `device` (at most the 16 bytes of PortName, which the caller
    // checks) and applies `settings`, as Apply; false when the device cannot
    // be opened.
    bool Open(const std::string &device, const LineState &settings, std::string &untaken);
    // Applies every setting of `settings` to the open line and returns what
    // the device did not take, in words for a warning (Untaken); "" when it
    // took all of it.
    std::string Apply(const LineState &settings);
    // The settings as the device holds them now (the break as last applied).
    LineState Held();
    // The modem lines the device reads from its peer; false for a device that
    // has none (a pseudo-terminal), whose DTR and RTS Held cannot read either.
    bool ReadModemInputs(ModemInputs &inputs);
    // What the device received wrong since the last call (nothing on the
    // first); false for a device that does not tell (a pseudo-terminal).
    bool TakeLineErrors(LineErrors &errors);

    unsigned short Carrier() override;

    // The name to open for `device` when it is longer than PortName holds: the
    // device it names (a symbolic link such as /dev/serial/by-id/...
    // resolved). "" when there is no such shorter name.
    static std::string ShortName(const std::string &device);

private:
    // Keeps the settings of `device` as found, to put back at the end, where
    // the port does not do so itself. Before the port opens it: opening
    // applies the port's own settings.
    void Save(const std::string &device);

    struct Saved;
    std::unique_ptr<Saved> saved_;
    bool breakOn_ = false;
};

} // namespace tcomcat

#endif
