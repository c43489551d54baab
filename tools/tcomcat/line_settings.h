// A serial line's settings: what serial:DEVICE,BAUD,8N1,FLOW asks for, what
// a Telnet client asks for over the COM port option, and what the device
// holds when read back. Pure.
#ifndef TCOMCAT_LINE_SETTINGS_H
#define TCOMCAT_LINE_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tcomcat {

enum class Parity : unsigned char { None, Odd, Even, Mark, Space };
enum class StopBits : unsigned char { One, Two, OneAndHalf };
enum class Flow : unsigned char { None, XonXoff, Hardware };

struct LineState {
    std::uint32_t baud = 9600;
    unsigned char dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    // What holds back what we send to the device, and how we hold back what
    // it sends us.
    Flow outbound = Flow::None;
    Flow inbound = Flow::None;
    bool dtr = true;
    bool rts = true;
    bool breakOn = false;

    bool operator==(const LineState &other) const = default;
};

// The letter of a parity in a framing such as 8N1 (N, O, E, M, S), and back
// (either case).
char ParityLetter(Parity parity);
std::optional<Parity> ParityOfLetter(char letter);

// The command line's word for flow control both ways ("rtscts" for
// Hardware), and back.
std::string_view FlowName(Flow flow);
std::optional<Flow> FlowNamed(std::string_view word);

// "8N1", "5N1.5".
std::string Framing(const LineState &line);

// What of `wanted` the device did not take, and what it holds instead, in
// words for a warning ("7E1 (it keeps 8N1), 9600 baud (it keeps 38400)");
// "" when it took all of it. The modem lines and the break are not compared:
// nothing reads them back.
std::string Untaken(const LineState &wanted, const LineState &held);

} // namespace tcomcat

#endif
