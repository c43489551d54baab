// The client side of the Telnet COM port control option (RFC 2217): tcomcat
// as a client of a serial line shared over the network
// (tcp:HOST:PORT,rfc2217). It asks the server for the line settings given,
// if any, and passes the data with Telnet undone on the way in and IAC
// doubled on the way out. Pure, like the server side.
#ifndef TCOMCAT_COM_PORT_CLIENT_H
#define TCOMCAT_COM_PORT_CLIENT_H

#include <cstdint>
#include <optional>
#include <string>

#include "com_port.h"
#include "line_settings.h"

namespace tcomcat {

// The server's bytes come in through FromPeer, our side's data through
// FromLocal. While the server has suspended us (Suspended), the caller gives
// us no data; our answers to the server still go.
class ComPortClient final : public ComPortEnd {
public:
    // `wanted`: the settings to ask for once the server takes the option;
    // none asks for nothing. `signature` is what a server asking for ours
    // is told. The opening negotiation is the first to be sent.
    ComPortClient(std::optional<LineState> wanted, std::string signature);

    // Once the server has answered every setting asked for: what of them it
    // keeps otherwise, in words ("" when it took them all).
    std::optional<std::string> Refused() const;

private:
    void Negotiation(telnet::Verb verb, unsigned char option) override;
    void Subnegotiation(unsigned char option, const telnet::Bytes &payload) override;

    void AskForSettings();
    // Takes the server's answer to a setting asked for; false for anything
    // else.
    bool Take(unsigned char command, const telnet::Bytes &value);

    std::optional<LineState> wanted_;
    std::string signature_;
    // What the server said it has, and the commands whose answers are still
    // to come (a bit for each).
    LineState answered_;
    unsigned awaited_ = 0;
    bool asked_ = false;
};

} // namespace tcomcat

#endif
