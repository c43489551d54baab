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
#include <optional>
#include <string>

#include "com_port.h"
#include "line_settings.h"

namespace tcomcat {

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

// The client's bytes come in through FromPeer, which appends its data for the
// line to the bytes it is given; before a command touches the line, what
// those hold is sent through LineControl::Send, so data and changes reach the
// line in the client's order. The line's bytes for the client go in through
// FromLocal. While the client has suspended us (Suspended), nothing goes to
// it, and the caller reads no more from the line.
class ComPortServer final : public ComPortEnd {
public:
    // `signature` is what a client asking for ours is told.
    ComPortServer(LineControl &line, std::string signature);

    telnet::Bytes TakeForPeer() override;
    // Tells the client of a change of the modem lines, and of errors or a
    // break in what the line received, that it asked to hear of.
    void WatchLine();
    // Puts the line back as it was when the client came.
    void Restore();
    // What the client said it is, if it said.
    const std::string &ClientSignature() const { return clientSignature_; }

private:
    void Negotiation(telnet::Verb verb, unsigned char option) override;
    void Subnegotiation(unsigned char option, const telnet::Bytes &payload) override;

    void StartTelnet();
    bool ComPortOn() const;
    void ComPortCommand(unsigned char command, const telnet::Bytes &value);
    void Reply(unsigned char command, const telnet::Bytes &value);
    // Tries a change of the line and returns what the line has after it.
    template <class Edit>
    LineState Tried(Edit edit);
    // Tries the setting a command asks for, unless it asks none (a query),
    // and answers with what the line has then.
    template <class Setting>
    void SetAndAnswer(unsigned char command, std::optional<Setting> asked, Setting LineState::*setting,
                      telnet::Bytes (*valueOf)(Setting));
    void SetControl(unsigned char code);
    void Purge(unsigned char which);
    void NotifyModemState(unsigned char changes);

    LineControl &line_;
    std::string signature_;
    std::string clientSignature_;
    LineState found_;
    bool telnet_ = false;
    unsigned char modemMask_ = 0xff;
    unsigned char lineStateMask_ = 0;
    unsigned char modemLines_ = 0;
};

} // namespace tcomcat

#endif
