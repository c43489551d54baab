// The server side of the Telnet COM port control option (RFC 2217): a client
// on the network sets the serial line behind us (speed, framing, flow
// control, break, DTR and RTS), empties its buffers and hears when its modem
// lines change.
//
// ComPortServer is written against LineControl alone and does no I/O of its
// own, so every exchange can be tried against a fake line. Each command is
// answered with what the line has once the change was tried, so a setting
// the device refused answers the setting it kept.
//
// A client that never negotiates is a plain TCP client: its bytes and the
// line's pass as they are, except that IAC (255) is doubled towards it and
// undoubled from it, as the protocol has it. The first negotiation from the
// client is when we offer our own options.
#ifndef TCOMCAT_COM_PORT_OPTION_H
#define TCOMCAT_COM_PORT_OPTION_H

#include <cstdint>
#include <string>

#include "line_settings.h"
#include "telnet.h"

namespace tcomcat {

// The option's codes, shared by our server and our client.
namespace com_port {

// The option's commands as the client sends them; the server answers each
// with the same code plus 100.
enum Command : unsigned char {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr unsigned char kServerOffset = 100;

// SET-CONTROL values: a request for a state, or the state to set.
enum Control : unsigned char {
    kRequestFlow = 0,
    kFlowNone = 1,
    kFlowXonXoff = 2,
    kFlowHardware = 3,
    kRequestBreak = 4,
    kBreakOn = 5,
    kBreakOff = 6,
    kRequestDtr = 7,
    kDtrOn = 8,
    kDtrOff = 9,
    kRequestRts = 10,
    kRtsOn = 11,
    kRtsOff = 12,
    kRequestInboundFlow = 13,
    kInboundNone = 14,
    kInboundXonXoff = 15,
    kInboundHardware = 16,
    kFlowDcd = 17,
    kInboundDtr = 18,
    kFlowDsr = 19,
};

} // namespace com_port

// The modem lines as NOTIFY-MODEMSTATE carries them; the low four bits of the
// notification say which of them changed.
constexpr unsigned char kModemCarrier = 0x80;
constexpr unsigned char kModemRing = 0x40;
constexpr unsigned char kModemDsr = 0x20;
constexpr unsigned char kModemCts = 0x10;

// What NOTIFY-LINESTATE tells of the data received.
constexpr unsigned char kLineBreak = 0x10;
constexpr unsigned char kLineFraming = 0x08;
constexpr unsigned char kLineParity = 0x04;
constexpr unsigned char kLineOverrun = 0x02;

class LineControl {
public:
    // The settings the line has now.
    virtual LineState State() = 0;
    // Tries every setting of `wanted`; State() then tells what the device took.
    virtual void Apply(const LineState &wanted) = 0;
    // Writes data that must reach the device before the change that follows.
    virtual void Send(const unsigned char *bytes, std::size_t size) = 0;
    // Discards what the device has received and not yet handed over, or what
    // it has been given and not yet sent.
    virtual void Purge(bool received, bool toSend) = 0;
    // The kModem* bits of the lines that are on.
    virtual unsigned char ModemLines() = 0;
    // The kLine* bits of what went wrong in what the device received since
    // the last call.
    virtual unsigned char ReceiveErrors() = 0;

protected:
    ~LineControl() = default;
};

class ComPortServer final : private telnet::Handler {
public:
    // `signature` is what a client asking for ours is told.
    ComPortServer(LineControl &line, std::string signature);

    // Bytes from the client. Its data for the line is appended to `toLine`;
    // before a command touches the line, what `toLine` holds is sent through
    // LineControl::Send, so data and changes reach the line in the client's
    // order.
    void FromClient(const unsigned char *bytes, std::size_t size, telnet::Bytes &toLine);
    // Bytes from the line for the client. While the client has suspended us
    // (Suspended), the caller reads no more from the line.
    void FromLine(const unsigned char *bytes, std::size_t size);
    // Tells the client of a change of the modem lines, and of errors or a
    // break in what the line received, that it asked to hear of.
    void WatchLine();
    // What to send the client now; nothing while it has suspended us.
    telnet::Bytes TakeForClient();
    bool Suspended() const { return suspended_; }
    // Puts the line back as it was when the client came.
    void Restore();
    // What the client said it is, if it said.
    const std::string &ClientSignature() const { return clientSignature_; }

private:
    void Data(const unsigned char *bytes, std::size_t size) override;
    void Negotiation(telnet::Verb verb, unsigned char option) override;
    void Subnegotiation(unsigned char option, const telnet::Bytes &payload) override;
    void Command(unsigned char) override {}

    void StartTelnet();
    bool ComPortOn() const;
    void ComPortCommand(unsigned char command, const telnet::Bytes &value);
    void Reply(unsigned char command, const telnet::Bytes &value);
    // Tries a change of the line and returns what the line has after it.
    template <class Edit>
    LineState Tried(Edit edit);
    void SetControl(unsigned char code);
    void Purge(unsigned char which);
    void NotifyModemState(unsigned char changes);

    LineControl &line_;
    std::string signature_;
    std::string clientSignature_;
    LineState found_;
    telnet::Parser parser_;
    telnet::Bytes *toLine_ = nullptr;
    telnet::Bytes out_;
    telnet::Negotiator options_;
    bool telnet_ = false;
    bool suspended_ = false;
    unsigned char modemMask_ = 0xff;
    unsigned char lineStateMask_ = 0;
    unsigned char modemLines_ = 0;
};

} // namespace tcomcat

#endif
