#include "com_port_client.h"

#include "com_port_option.h"

namespace tcomcat {

namespace {

using telnet::Bytes;
using telnet::Verb;
using namespace com_port;

} // namespace

ComPortClient::ComPortClient(std::optional<LineState> wanted, std::string signature)
    : wanted_(wanted), signature_(std::move(signature)),
      options_({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
               {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort}) {
    options_.Ask(Verb::Will, telnet::kComPort, out_);
    options_.Ask(Verb::Will, telnet::kBinary, out_);
    options_.Ask(Verb::Do, telnet::kBinary, out_);
    options_.Ask(Verb::Will, telnet::kSuppressGoAhead, out_);
    options_.Ask(Verb::Do, telnet::kSuppressGoAhead, out_);
    if (wanted_)
        answered_ = *wanted_;
}

void ComPortClient::FromServer(const unsigned char *bytes, std::size_t size, Bytes &data) {
    data_ = &data;
    parser_.Feed(bytes, size, *this);
    data_ = nullptr;
}

void ComPortClient::FromLocal(const unsigned char *bytes, std::size_t size) { telnet::AppendData(out_, bytes, size); }

Bytes ComPortClient::TakeForServer() {
    Bytes taken;
    taken.swap(out_);
    return taken;
}

std::optional<std::string> ComPortClient::Refused() const {
    if (!wanted_ || !asked_ || awaited_ != 0)
        return std::nullopt;
    return Untaken(*wanted_, answered_);
}

void ComPortClient::Data(const unsigned char *bytes, std::size_t size) {
    data_->insert(data_->end(), bytes, bytes + size);
}

void ComPortClient::Negotiation(Verb verb, unsigned char option) {
    options_.Receive(verb, option, out_);
    if (options_.OursOn(telnet::kComPort))
        AskForSettings();
}

void ComPortClient::Request(unsigned char command, const Bytes &value) {
    telnet::AppendSubnegotiation(out_, telnet::kComPort, command, value);
}

void ComPortClient::AskForSettings() {
    if (asked_ || !wanted_)
        return;
    asked_ = true;
    const LineState &line = *wanted_;
    Request(kSetBaudRate, {static_cast<unsigned char>(line.baud >> 24), static_cast<unsigned char>(line.baud >> 16),
                           static_cast<unsigned char>(line.baud >> 8), static_cast<unsigned char>(line.baud)});
    Request(kSetDataSize, {line.dataBits});
    Request(kSetParity, {static_cast<unsigned char>(static_cast<unsigned char>(line.parity) + 1)});
    Request(kSetStopSize, {static_cast<unsigned char>(static_cast<unsigned char>(line.stopBits) + 1)});
    Request(kSetControl, {static_cast<unsigned char>(kFlowNone + static_cast<unsigned char>(line.outbound))});
    for (unsigned char command : {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize, kSetControl})
        awaited_ |= 1u << command;
}

void ComPortClient::Subnegotiation(unsigned char option, const Bytes &payload) {
    if (option != telnet::kComPort || payload.empty())
        return;
    unsigned char command = payload.front();
    Bytes value(payload.begin() + 1, payload.end());
    // Suspending is one code each way in some servers, and the server's own
    // (plus 100) in others.
    if (command == kFlowControlSuspend || command == kFlowControlSuspend + kServerOffset)
        suspended_ = true;
    else if (command == kFlowControlResume || command == kFlowControlResume + kServerOffset)
        suspended_ = false;
    else if (command == kSignature + kServerOffset && value.empty())
        Request(kSignature, Bytes(signature_.begin(), signature_.end()));
    else if (command > kServerOffset)
        Answered(static_cast<unsigned char>(command - kServerOffset), value);
}

void ComPortClient::Answered(unsigned char command, const Bytes &value) {
    bool byte = value.size() == 1;
    unsigned char v = byte ? value[0] : 0;
    switch (command) {
    case kSetBaudRate:
        if (value.size() != 4)
            return;
        answered_.baud =
            std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 | value[3];
        break;
    case kSetDataSize:
        if (!byte || v < 5 || v > 8)
            return;
        answered_.dataBits = v;
        break;
    case kSetParity:
        if (!byte || v < 1 || v > 5)
            return;
        answered_.parity = static_cast<Parity>(v - 1);
        break;
    case kSetStopSize:
        if (!byte || v < 1 || v > 3)
            return;
        answered_.stopBits = static_cast<StopBits>(v - 1);
        break;
    case kSetControl:
        // Only the answer about flow control both ways is ours to count.
        if (!byte || v < kFlowNone || v > kFlowNone + 2)
            return;
        answered_.outbound = answered_.inbound = static_cast<Flow>(v - kFlowNone);
        break;
    default: return;
    }
    awaited_ &= ~(1u << command);
}

} // namespace tcomcat
