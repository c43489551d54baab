// The Telnet COM port control option (RFC 2217) as both our ends speak it:
// its codes, how each line setting is written in its commands, and the
// Telnet connection under each end (ComPortEnd). The server is in
// com_port_option.h, the client in com_port_client.h. Pure: bytes in, bytes
// out.
#ifndef TCOMCAT_COM_PORT_H
#define TCOMCAT_COM_PORT_H

#include <cstdint>
#include <optional>

#include "line_settings.h"
#include "telnet.h"

namespace tcomcat {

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

// A command's value of one byte.
inline telnet::Bytes One(unsigned char value) { return telnet::Bytes{value}; }

// The values of the setting commands, written and read alike by the client
// asking and the server answering. A value that is none of the option's (of
// the wrong length, or out of range) reads as nothing.
telnet::Bytes BaudValue(std::uint32_t baud);
std::optional<std::uint32_t> BaudOf(const telnet::Bytes &value);
// 5 to 8 bits.
telnet::Bytes DataSizeValue(unsigned char dataBits);
std::optional<unsigned char> DataSizeOf(const telnet::Bytes &value);
// 1 none, 2 odd, 3 even, 4 mark, 5 space: the order of Parity.
telnet::Bytes ParityValue(Parity parity);
std::optional<Parity> ParityOf(const telnet::Bytes &value);
// 1 one, 2 two, 3 one and a half: the order of StopBits.
telnet::Bytes StopSizeValue(StopBits stopBits);
std::optional<StopBits> StopSizeOf(const telnet::Bytes &value);
// Flow control as SET-CONTROL codes it, from `none` (kFlowNone for both
// ways, kInboundNone for what the device sends us) on: the order of Flow.
unsigned char FlowCode(Flow flow, Control none);
std::optional<Flow> FlowOf(unsigned char code, Control none);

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

// One end of a Telnet connection that speaks the option, binary both ways and
// without go-aheads: the peer's data decoded, ours encoded, and what is to be
// sent the peer. The server and the client add how each answers the peer's
// negotiation and commands.
class ComPortEnd : private telnet::Handler {
public:
    ComPortEnd(const ComPortEnd &) = delete;
    ComPortEnd &operator=(const ComPortEnd &) = delete;

    // Bytes from the peer; its data is appended to `data`.
    void FromPeer(const unsigned char *bytes, std::size_t size, telnet::Bytes &data);
    // Our side's data, for the peer.
    void FromLocal(const unsigned char *bytes, std::size_t size);
    // What to send the peer now.
    virtual telnet::Bytes TakeForPeer();
    // Whether the peer has asked us to send no data for now.
    bool Suspended() const { return suspended_; }

protected:
    ComPortEnd();
    ~ComPortEnd() = default;

    // Offers binary and no go-aheads, both ways.
    void AskBinaryWithoutGoAhead();
    // IAC SB COM-PORT-OPTION code value IAC SE, for the peer.
    void SendCommand(unsigned char code, const telnet::Bytes &value);
    // Where FromPeer is appending the peer's data, while it is.
    telnet::Bytes &PeerData() { return *data_; }

    telnet::Negotiator options_;
    // What is to be sent the peer.
    telnet::Bytes out_;
    bool suspended_ = false;

private:
    void Data(const unsigned char *bytes, std::size_t size) override;
    void Command(unsigned char) override {}

    telnet::Parser parser_;
    telnet::Bytes *data_ = nullptr;
};

} // namespace tcomcat

#endif
