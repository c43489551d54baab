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

unsigned char FlowCode(Flow flow, unsigned char none) {
    return static_cast<unsigned char>(none + static_cast<unsigned char>(flow));
}

Bytes One(unsigned char value) { return Bytes{value}; }

} // namespace

ComPortServer::ComPortServer(LineControl &line, std::string signature)
    : line_(line), signature_(std::move(signature)), found_(line.State()),
      options_({telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort},
               {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort}) {}

void ComPortServer::FromClient(const unsigned char *bytes, std::size_t size, Bytes &toLine) {
    toLine_ = &toLine;
    parser_.Feed(bytes, size, *this);
    toLine_ = nullptr;
}

void ComPortServer::FromLine(const unsigned char *bytes, std::size_t size) { telnet::AppendData(out_, bytes, size); }

Bytes ComPortServer::TakeForClient() {
    Bytes taken;
    if (!suspended_)
        taken.swap(out_);
    return taken;
}

void ComPortServer::Restore() { line_.Apply(found_); }

void ComPortServer::Data(const unsigned char *bytes, std::size_t size) {
    toLine_->insert(toLine_->end(), bytes, bytes + size);
}

// Our offers go out once the client has shown that it speaks Telnet: a
// plain TCP client must see nothing but the line's bytes.
void ComPortServer::StartTelnet() {
    if (telnet_)
        return;
    telnet_ = true;
    options_.Ask(Verb::Will, telnet::kBinary, out_);
    options_.Ask(Verb::Do, telnet::kBinary, out_);
    options_.Ask(Verb::Will, telnet::kSuppressGoAhead, out_);
    options_.Ask(Verb::Do, telnet::kSuppressGoAhead, out_);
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
    if (!purgesToSend && !toLine_->empty())
        line_.Send(toLine_->data(), toLine_->size());
    toLine_->clear();
    ComPortCommand(payload.front(), Bytes(payload.begin() + 1, payload.end()));
}

void ComPortServer::Reply(unsigned char command, const Bytes &value) {
    telnet::AppendSubnegotiation(out_, telnet::kComPort, static_cast<unsigned char>(command + kServerOffset), value);
}

template <class Edit>
LineState ComPortServer::Tried(Edit edit) {
    LineState wanted = line_.State();
    edit(wanted);
    line_.Apply(wanted);
    return line_.State();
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
        std::uint32_t baud = 0;
        if (value.size() == 4)
            baud =
                std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 | value[3];
        LineState state = baud != 0 ? Tried([&](LineState &s) { s.baud = baud; }) : line_.State();
        Reply(command, {static_cast<unsigned char>(state.baud >> 24), static_cast<unsigned char>(state.baud >> 16),
                        static_cast<unsigned char>(state.baud >> 8), static_cast<unsigned char>(state.baud)});
        break;
    }
    case kSetDataSize: {
        LineState state = v >= 5 && v <= 8 ? Tried([&](LineState &s) { s.dataBits = v; }) : line_.State();
        Reply(command, One(state.dataBits));
        break;
    }
    case kSetParity: {
        // 1 none, 2 odd, 3 even, 4 mark, 5 space: the order of Parity.
        LineState state =
            v >= 1 && v <= 5 ? Tried([&](LineState &s) { s.parity = static_cast<Parity>(v - 1); }) : line_.State();
        Reply(command, One(static_cast<unsigned char>(static_cast<unsigned char>(state.parity) + 1)));
        break;
    }
    case kSetStopSize: {
        // 1 one, 2 two, 3 one and a half: the order of StopBits.
        LineState state =
            v >= 1 && v <= 3 ? Tried([&](LineState &s) { s.stopBits = static_cast<StopBits>(v - 1); }) : line_.State();
        Reply(command, One(static_cast<unsigned char>(static_cast<unsigned char>(state.stopBits) + 1)));
        break;
    }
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
    switch (code) {
    case kFlowNone:
    case kFlowXonXoff:
    case kFlowHardware:
        state = Tried([&](LineState &s) { s.outbound = s.inbound = static_cast<Flow>(code - kFlowNone); });
        break;
    case kInboundNone:
    case kInboundXonXoff:
    case kInboundHardware:
        state = Tried([&](LineState &s) { s.inbound = static_cast<Flow>(code - kInboundNone); });
        break;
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
