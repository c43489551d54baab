// Telnet as a shared serial line speaks it: data with IAC (255) doubled,
// option negotiation (WILL, WONT, DO, DONT) and subnegotiations (IAC SB ...
// IAC SE).
//
// The parser is pure: bytes in, data and commands out to a handler, with its
// state kept between calls, so a command split across two reads is read as
// one. Nothing a peer sends can make it hold more than one subnegotiation of
// kMaxSubnegotiation bytes.
#ifndef TCOMCAT_TELNET_H
#define TCOMCAT_TELNET_H

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tcomcat::telnet {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

enum class Verb : unsigned char { Will = 251, Wont = 252, Do = 253, Dont = 254 };

// The options a serial line shared over the network uses.
constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPort = 44;

// Longer than any subnegotiation of the COM port option (a signature text
// is the longest); a longer one is dropped whole.
constexpr std::size_t kMaxSubnegotiation = 256;

class Handler {
public:
    // Bytes of the data stream, IAC IAC already made one 255.
    virtual void Data(const unsigned char *bytes, std::size_t size) = 0;
    virtual void Negotiation(Verb verb, unsigned char option) = 0;
    // IAC SB option payload IAC SE, with IAC IAC in the payload made one 255.
    virtual void Subnegotiation(unsigned char option, const Bytes &payload) = 0;
    // Any other IAC command (NOP, BRK, AYT, ...), which carries no option.
    virtual void Command(unsigned char command) = 0;

protected:
    ~Handler() = default;
};

class Parser {
public:
    void Feed(const unsigned char *bytes, std::size_t size, Handler &handler);

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void KeepInSubnegotiation(unsigned char byte);
    void EndSubnegotiation(Handler &handler);

    State state_ = State::Data;
    Verb verb_ = Verb::Will;
    // The option byte and payload of the subnegotiation being read.
    Bytes sub_;
    bool overlong_ = false;
};

// Where each option stands on both sides of a connection, for options we
// support; every other option is refused. Only a change of state is
// answered, and an answer to our own request is none, so two sides can never
// keep answering each other. We never ask to turn an option off.
class Negotiator {
public:
    // The options we take on at our side (WILL) and at the peer's (DO).
    Negotiator(std::initializer_list<unsigned char> ours, std::initializer_list<unsigned char> his);
    // Asks for an option (WILL: at our side; DO: at the peer's), unless it
    // is on or asked for already.
    void Ask(Verb verb, unsigned char option, Bytes &out);
    // The peer's WILL, WONT, DO or DONT, with our answer, if any, in `out`.
    void Receive(Verb verb, unsigned char option, Bytes &out);
    bool OursOn(unsigned char option) const { return us_[option] == Q::Yes; }
    bool HisOn(unsigned char option) const { return him_[option] == Q::Yes; }

private:
    // Asked for and not yet answered is WantYes.
    enum class Q : unsigned char { No, WantYes, Yes };
    static void Answer(Q &side, bool on, Verb yes, Verb no, unsigned char option, Bytes &out);

    std::array<bool, 256> ours_{};
    std::array<bool, 256> his_{};
    std::array<Q, 256> us_{};
    std::array<Q, 256> him_{};
};

// Appends `size` bytes of data to `out`, each IAC doubled.
void AppendData(Bytes &out, const unsigned char *bytes, std::size_t size);
void AppendNegotiation(Bytes &out, Verb verb, unsigned char option);
// IAC SB option command value IAC SE, each IAC after SB doubled.
void AppendSubnegotiation(Bytes &out, unsigned char option, unsigned char command, const Bytes &value);

} // namespace tcomcat::telnet

#endif
