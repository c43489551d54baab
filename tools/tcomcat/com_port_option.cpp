#include "com_port_option.h"

namespace tcomcat {

namespace {

using telnet::Bytes;
using telnet::Verb;
using namespace com_port;

// The change bit of each modem line in a notification.
constexpr unsigned char kChangeOf[][2] = {
    {kModemCarrier, 0x08},
    {kModemRing, 0x04}, // trailing edge: the ring has stopped
    {kModemDsr, 0x02},
    {kModemCts, 0x01},
};

} // namespace

ComPortServer::ComPortServer(LineControl &line, std::string signature)
    : line_(line), signature_(std::move(signature)), found_(line.State()) {}

Bytes ComPortServer::TakeForPeer() { return Suspended() ? Bytes{} : ComPortEnd::TakeForPeer(); }

void ComPortServer::Restore() { line_.Apply(found_); }

// Our offers go out once the client has shown that it speaks Telnet: a
// plain TCP client must see nothing but the line's bytes.
void ComPortServer::StartTelnet() {
    if (telnet_)
        return;
    telnet_ = true;
    AskBinaryWithoutGoAhead();
    options_.Ask(Verb::Do, telnet::kComPort, out_);
}

bool ComPortServer::ComPortOn() const { return options_.HisOn(telnet::kComPort) || options_.OursOn(telnet::kComPort); }

void ComPortServer::Negotiation(Verb verb, unsigned char option) {
    StartTelnet();
    bool wasOn = ComPortOn();
    options_.Receive(verb, option, out_);
    if (!wasOn && ComPortOn()) {
        modemLines_ = line_.ModemLines() & 0xf0;
        NotifyModemState(0);
    }
}

void ComPortServer::Subnegotiation(unsigned char option, const Bytes &payload) {
    StartTelnet();
    if (option != telnet::kComPort || !ComPortOn() || payload.empty())
        return;
    // Data the client sent before this command reaches the line before it,
    // unless the command purges what is to be sent, which that data is part of.
    bool purgesToSend = payload[0] == kPurgeData && payload.size() == 2 && (payload[1] == 2 || payload[1] == 3);
    Bytes &toLine = PeerData();
    if (!purgesToSend && !toLine.empty())
        line_.Send(toLine.data(), toLine.size());
    toLine.clear();
    ComPortCommand(payload.front(), Bytes(payload.begin() + 1, payload.end()));
}

void ComPortServer::Reply(unsigned char command, const Bytes &value) {
    SendCommand(static_cast<unsigned char>(command + kServerOffset), value);
}

template <class Edit>
LineState ComPortServer::Tried(Edit edit) {
    LineState wanted = line_.State();
    edit(wanted);
    line_.Apply(wanted);
    return line_.State();
}

template <class Setting>
void ComPortServer::SetAndAnswer(unsigned char command, std::optional<Setting> asked, Setting LineState::*setting,
                                 Bytes (*valueOf)(Setting)) {
    LineState state = asked ? Tried([&](LineState &s) { s.*setting = *asked; }) : line_.State();
    Reply(command, valueOf(state.*setting));
}

void ComPortServer::ComPortCommand(unsigned char command, const Bytes &value) {
    // A value of the wrong length is read as a query: the client hears what
    // the line has, and nothing changes.
    bool byte = value.size() == 1;
    unsigned char v = byte ? value[0] : 0;
    switch (command) {
    case kSignature:
        if (value.empty())
            Reply(command, Bytes(signature_.begin(), signature_.end()));
        else
            clientSignature_.assign(value.begin(), value.end());
        break;
    case kSetBaudRate: {
        // A speed of 0 asks what the line has.
        std::optional<std::uint32_t> baud = BaudOf(value);
        if (baud == 0u)
            baud.reset();
        SetAndAnswer(command, baud, &LineState::baud, BaudValue);
        break;
    }
    case kSetDataSize: SetAndAnswer(command, DataSizeOf(value), &LineState::dataBits, DataSizeValue); break;
    case kSetParity: SetAndAnswer(command, ParityOf(value), &LineState::parity, ParityValue); break;
    case kSetStopSize: SetAndAnswer(command, StopSizeOf(value), &LineState::stopBits, StopSizeValue); break;
    case kSetControl:
        if (byte)
            SetControl(v);
        break;
    case kNotifyModemState:
        // Not a command of the option's own, but how some clients ask for
        // the modem lines now.
        modemLines_ = line_.ModemLines() & 0xf0;
        NotifyModemState(0);
        break;
    case kFlowControlSuspend: suspended_ = true; break;
    case kFlowControlResume: suspended_ = false; break;
    case kSetLineStateMask:
        if (byte)
            lineStateMask_ = v;
        Reply(command, One(lineStateMask_));
        break;
    case kSetModemStateMask:
        if (byte)
            modemMask_ = v;
        Reply(command, One(modemMask_));
        break;
    case kPurgeData:
        if (byte)
            Purge(v);
        break;
    default: break;
    }
}

void ComPortServer::SetControl(unsigned char code) {
    LineState state = line_.State();
    if (std::optional<Flow> both = FlowOf(code, kFlowNone))
        state = Tried([&](LineState &s) { s.outbound = s.inbound = *both; });
    else if (std::optional<Flow> inbound = FlowOf(code, kInboundNone))
        state = Tried([&](LineState &s) { s.inbound = *inbound; });
    switch (code) {
    case kBreakOn:
    case kBreakOff: state = Tried([&](LineState &s) { s.breakOn = code == kBreakOn; }); break;
    case kDtrOn:
    case kDtrOff: state = Tried([&](LineState &s) { s.dtr = code == kDtrOn; }); break;
    case kRtsOn:
    case kRtsOff: state = Tried([&](LineState &s) { s.rts = code == kRtsOn; }); break;
    default: break;
    }
    // Requests, and the kinds of flow control we do not offer, hear what is
    // in use.
    unsigned char answer;
    switch (code) {
    case kRequestFlow:
    case kFlowNone:
    case kFlowXonXoff:
    case kFlowHardware:
    case kFlowDcd:
    case kFlowDsr: answer = FlowCode(state.outbound, kFlowNone); break;
    case kRequestInboundFlow:
    case kInboundNone:
    case kInboundXonXoff:
    case kInboundHardware:
    case kInboundDtr: answer = FlowCode(state.inbound, kInboundNone); break;
    case kRequestBreak:
    case kBreakOn:
    case kBreakOff: answer = state.breakOn ? kBreakOn : kBreakOff; break;
    case kRequestDtr:
    case kDtrOn:
    case kDtrOff: answer = state.dtr ? kDtrOn : kDtrOff; break;
    case kRequestRts:
    case kRtsOn:
    case kRtsOff: answer = state.rts ? kRtsOn : kRtsOff; break;
    default: return;
    }
    Reply(kSetControl, One(answer));
}

// 1 what the device received, 2 what it was given to send, 3 both.
void ComPortServer::Purge(unsigned char which) {
    if (which < 1 || which > 3)
        return;
    line_.Purge((which & 1) != 0, (which & 2) != 0);
    Reply(kPurgeData, One(which));
}

void ComPortServer::WatchLine() {
    if (!ComPortOn())
        return;
    // The line state mask starts empty: a client hears of errors only once
    // it asks to.
    if (unsigned char errors = line_.ReceiveErrors() & lineStateMask_; errors != 0)
        Reply(kNotifyLineState, One(errors));
    unsigned char now = line_.ModemLines() & 0xf0;
    unsigned char changed = now ^ modemLines_;
    modemLines_ = now;
    unsigned char changes = 0;
    bool wanted = false;
    for (const auto &[line, change] : kChangeOf) {
        if ((changed & line) == 0)
            continue;
        unsigned char bit = line != kModemRing || (now & line) == 0 ? change : 0;
        changes |= bit;
        wanted = wanted || (modemMask_ & (line | bit)) != 0;
    }
    if (wanted)
        NotifyModemState(changes);
}

void ComPortServer::NotifyModemState(unsigned char changes) {
    Reply(kNotifyModemState, One(static_cast<unsigned char>((modemLines_ | changes) & modemMask_)));
}

} // namespace tcomcat
