/*
 * Asks the server for the wanted line settings and keeps track of what it answers. The constructor
 * queues the opening offers; once our side of the option is on, the settings go out a single time,
 * and each valid answer clears its bit in awaited_. When no bit is left, Refused compares what was
 * wanted with what the server reported.
 */
#include "com_port_client.h"

namespace tcomcat {

namespace {

using telnet::Bytes;
using telnet::Verb;
using namespace com_port;

// An unreadable answer leaves the setting as it was and returns false, so its command stays
// awaited.
template <class Setting>
bool Set(Setting &setting, std::optional<Setting> answer) {
    if (answer)
        setting = *answer;
    return answer.has_value();
}

} // namespace

ComPortClient::ComPortClient(std::optional<LineState> wanted, std::string signature)
    : wanted_(wanted), signature_(std::move(signature)) {
    options_.Ask(Verb::Will, telnet::kComPort, out_);
    AskBinaryWithoutGoAhead();
    // Settings the server is never asked about, such as dtr, thus equal the wanted ones.
    if (wanted_)
        answered_ = *wanted_;
}

std::optional<std::string> ComPortClient::Refused() const {
    // awaited_ is also 0 before anything is asked, so asked_ must be tested too.
    if (!wanted_ || !asked_ || awaited_ != 0)
        return std::nullopt;
    return Untaken(*wanted_, answered_);
}

void ComPortClient::Negotiation(Verb verb, unsigned char option) {
    options_.Receive(verb, option, out_);
    if (options_.OursOn(telnet::kComPort))
        AskForSettings();
}

void ComPortClient::AskForSettings() {
    if (asked_ || !wanted_)
        return;
    asked_ = true;
    const LineState &line = *wanted_;
    SendCommand(kSetBaudRate, BaudValue(line.baud));
    SendCommand(kSetDataSize, DataSizeValue(line.dataBits));
    SendCommand(kSetParity, ParityValue(line.parity));
    SendCommand(kSetStopSize, StopSizeValue(line.stopBits));
    SendCommand(kSetControl, {FlowCode(line.outbound, kFlowNone)});
    // Sets bits 1 to 5, making awaited_ 0x3e.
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
        SendCommand(kSignature, Bytes(signature_.begin(), signature_.end()));
    else if (command > kServerOffset && Take(static_cast<unsigned char>(command - kServerOffset), value))
        awaited_ &= ~(1u << (command - kServerOffset));
}

// The caller shifts by `command` only after true, so the shift stays within 1 to 5.
bool ComPortClient::Take(unsigned char command, const Bytes &value) {
    switch (command) {
    case kSetBaudRate: return Set(answered_.baud, BaudOf(value));
    case kSetDataSize: return Set(answered_.dataBits, DataSizeOf(value));
    case kSetParity: return Set(answered_.parity, ParityOf(value));
    case kSetStopSize: return Set(answered_.stopBits, StopSizeOf(value));
    case kSetControl: {
        // Only the answer about flow control both ways is ours to count.
        std::optional<Flow> both = value.size() == 1 ? FlowOf(value[0], kFlowNone) : std::nullopt;
        // One code covers both ways, so the answer is recorded for inbound as well as outbound.
        return Set(answered_.outbound, both) && Set(answered_.inbound, both);
    }
    default: return false;
    }
}

} // namespace tcomcat
