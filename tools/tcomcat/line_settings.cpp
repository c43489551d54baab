/*
 * Converts line settings to and from the short words and letters users type, and compares two sets
 * of them. The lookups from text search the tables below through the functions that name a value,
 * so each spelling is written once. Untaken reports in the same words what was kept instead.
 */
#include "line_settings.h"

namespace tcomcat {

namespace {

// ParityOfLetter and FlowNamed find only what these lists hold, so a new enum value belongs here
// as well as in its switch.
constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space};
constexpr Flow kFlows[] = {Flow::None, Flow::XonXoff, Flow::Hardware};

void Add(std::string &text, const std::string &item) {
    if (!text.empty())
        text += ", ";
    text += item;
}

std::string FlowText(const LineState &line) {
    if (line.outbound == line.inbound)
        return std::string(FlowName(line.outbound));
    return std::string(FlowName(line.outbound)) + " out, " + std::string(FlowName(line.inbound)) + " in";
}

} // namespace

char ParityLetter(Parity parity) {
    switch (parity) {
    case Parity::None: return 'N';
    case Parity::Odd: return 'O';
    case Parity::Even: return 'E';
    case Parity::Mark: return 'M';
    case Parity::Space: return 'S';
    }
    return 'N';
}

std::optional<Parity> ParityOfLetter(char letter) {
    // Lower case is accepted too: 8e1 reads as 8E1.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    for (Parity parity : kParities)
        if (ParityLetter(parity) == letter)
            return parity;
    return std::nullopt;
}

std::string_view FlowName(Flow flow) {
    switch (flow) {
    case Flow::None: return "none";
    case Flow::XonXoff: return "xonxoff";
    case Flow::Hardware: return "rtscts";
    }
    return "none";
}

std::optional<Flow> FlowNamed(std::string_view word) {
    for (Flow flow : kFlows)
        if (word == FlowName(flow))
            return flow;
    return std::nullopt;
}

std::string Framing(const LineState &line) {
    std::string text = std::to_string(line.dataBits);
    text += ParityLetter(line.parity);
    switch (line.stopBits) {
    case StopBits::One: text += "1"; break;
    case StopBits::Two: text += "2"; break;
    case StopBits::OneAndHalf: text += "1.5"; break;
    }
    return text;
}

// Empty when held matches wanted; otherwise the differences joined by commas, such as: 115200 baud
// (it keeps 9600), 8E1 (it keeps 8N1).
std::string Untaken(const LineState &wanted, const LineState &held) {
    std::string text;
    if (held.baud != wanted.baud)
        Add(text, std::to_string(wanted.baud) + " baud (it keeps " + std::to_string(held.baud) + ")");
    // Comparing the texts covers data bits, parity and stop bits at once.
    if (Framing(held) != Framing(wanted))
        Add(text, Framing(wanted) + " (it keeps " + Framing(held) + ")");
    if (held.outbound != wanted.outbound || held.inbound != wanted.inbound)
        Add(text, "flow control " + FlowText(wanted) + " (it keeps " + FlowText(held) + ")");
    return text;
}

} // namespace tcomcat
