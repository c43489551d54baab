/*
 * Turns line settings into the bytes of the option's commands and back, and runs the Telnet
 * connection that both ends share. The reading functions return nothing for a value that does not
 * fit, so a caller can tell a bad value from a setting. In ComPortEnd, negotiation, commands and
 * our data are appended to the same out_, so they reach the peer in the order they were made. Peer
 * bytes go through the parser, which calls back into the object while FromPeer runs.
 */
#include "com_port.h"

namespace tcomcat {

namespace com_port {

namespace {

// `code` as its place among the `count` codes from `first` on; nothing when
// it is none of them.
std::optional<unsigned char> Place(unsigned char code, unsigned char first, unsigned char count) {
    // Testing the lower bound first keeps the subtraction from going negative. With first 1 and
    // count 5, codes 1 to 5 give places 0 to 4, and 6 is refused.
    if (code < first || code - first >= count)
        return std::nullopt;
    return static_cast<unsigned char>(code - first);
}

std::optional<unsigned char> Place(const telnet::Bytes &value, unsigned char first, unsigned char count) {
    if (value.size() != 1)
        return std::nullopt;
    return Place(value[0], first, count);
}

// A setting whose codes follow the order of its enum, from 1 on.
template <class Setting>
telnet::Bytes CountedFromOne(Setting setting) {
    return One(static_cast<unsigned char>(static_cast<unsigned char>(setting) + 1));
}

template <class Setting>
std::optional<Setting> SettingFromOne(const telnet::Bytes &value, unsigned char count) {
    std::optional<unsigned char> place = Place(value, 1, count);
    if (!place)
        return std::nullopt;
    return static_cast<Setting>(*place);
}

} // namespace

// Most significant byte first: 9600 is 0x2580 and becomes 0, 0, 0x25, 0x80.
telnet::Bytes BaudValue(std::uint32_t baud) {
    return {static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
            static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)};
}

std::optional<std::uint32_t> BaudOf(const telnet::Bytes &value) {
    if (value.size() != 4)
        return std::nullopt;
    return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 | value[3];
}

telnet::Bytes DataSizeValue(unsigned char dataBits) { return One(dataBits); }

std::optional<unsigned char> DataSizeOf(const telnet::Bytes &value) {
    // The place only checks the range 5 to 8; the code is itself the number of bits.
    if (!Place(value, 5, 4))
        return std::nullopt;
    return value[0];
}

telnet::Bytes ParityValue(Parity parity) { return CountedFromOne(parity); }

std::optional<Parity> ParityOf(const telnet::Bytes &value) { return SettingFromOne<Parity>(value, 5); }

telnet::Bytes StopSizeValue(StopBits stopBits) { return CountedFromOne(stopBits); }

std::optional<StopBits> StopSizeOf(const telnet::Bytes &value) { return SettingFromOne<StopBits>(value, 3); }

unsigned char FlowCode(Flow flow, Control none) {
    return static_cast<unsigned char>(none + static_cast<unsigned char>(flow));
}

std::optional<Flow> FlowOf(unsigned char code, Control none) {
    // Three codes from `none` on: with kInboundNone (14), 16 gives place 2, while kFlowDcd (17) is
    // refused.
    std::optional<unsigned char> place = Place(code, none, 3);
    if (!place)
        return std::nullopt;
    return static_cast<Flow>(*place);
}

} // namespace com_port

ComPortEnd::ComPortEnd()
    : options_({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
               {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort}) {}

void ComPortEnd::FromPeer(const unsigned char *bytes, std::size_t size, telnet::Bytes &data) {
    // Data and PeerData use this pointer, so they may run only inside Feed.
    data_ = &data;
    parser_.Feed(bytes, size, *this);
    data_ = nullptr;
}

void ComPortEnd::FromLocal(const unsigned char *bytes, std::size_t size) { telnet::AppendData(out_, bytes, size); }

telnet::Bytes ComPortEnd::TakeForPeer() {
    telnet::Bytes taken;
    // Swapping empties out_, so nothing is sent twice.
    taken.swap(out_);
    return taken;
}

void ComPortEnd::AskBinaryWithoutGoAhead() {
    options_.Ask(telnet::Verb::Will, telnet::kBinary, out_);
    options_.Ask(telnet::Verb::Do, telnet::kBinary, out_);
    options_.Ask(telnet::Verb::Will, telnet::kSuppressGoAhead, out_);
    options_.Ask(telnet::Verb::Do, telnet::kSuppressGoAhead, out_);
}

void ComPortEnd::SendCommand(unsigned char code, const telnet::Bytes &value) {
    telnet::AppendSubnegotiation(out_, telnet::kComPort, code, value);
}

void ComPortEnd::Data(const unsigned char *bytes, std::size_t size) {
    data_->insert(data_->end(), bytes, bytes + size);
}

} // namespace tcomcat
