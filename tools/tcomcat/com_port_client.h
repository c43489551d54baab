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

#include "line_settings.h"
#include "telnet.h"

namespace tcomcat {

class ComPortClient final : private telnet::Handler {
public:
    // `wanted`: the settings to ask for once the server takes the option;
    // none asks for nothing. `signature` is what a server asking for ours
    // is told.
    ComPortClient(std::optional<LineState> wanted, std::string signature);

    // Bytes from the server; its data is appended to `data`.
    void FromServer(const unsigned char *bytes, std::size_t size, telnet::Bytes &data);
    // Data for the server.
    void FromLocal(const unsigned char *bytes, std::size_t size);
    // What to send the server now, the opening negotiation first.
    telnet::Bytes TakeForServer();
    // Whether the server has asked us to send nothing for now.
    bool Suspended() const { return suspended_; }
    // Once the server has answered every setting asked for: what of them it
    // keeps otherwise, in words ("" when it took them all).
    std::optional<std::string> Refused() const;

private:
    void Data(const unsigned char *bytes, std::size_t size) override;
    void Negotiation(telnet::Verb verb, unsigned char option) override;
    void Subnegotiation(unsigned char option, const telnet::Bytes &payload) override;
    void Command(unsigned char) override {}

    void Request(unsigned char command, const telnet::Bytes &value);
    void AskForSettings();
    void Answered(unsigned char command, const telnet::Bytes &value);

    std::optional<LineState> wanted_;
    std::string signature_;
    telnet::Parser parser_;
    telnet::Negotiator options_;
    telnet::Bytes *data_ = nullptr;
    telnet::Bytes out_;
    // What the server said it has, and the commands whose answers are still
    // to come (a bit for each).
    LineState answered_;
    unsigned awaited_ = 0;
    bool asked_ = false;
    bool suspended_ = false;
};

} // namespace tcomcat

#endif
