/*
 * Turns received Telnet bytes into handler calls, decides how to answer option requests, and
 * builds escaped bytes to send. Parser and Negotiator never call each other: a Handler has to pass
 * what its Negotiation call receives to Negotiator::Receive for an answer to be built. Nothing
 * here does I/O, as output is appended to the caller's buffer.
 */
#include "telnet.h"

namespace tcomcat::telnet {

namespace {

// Relies on the four verbs having consecutive values, 251 to 254, which also makes the cast to
// Verb in Feed valid.
bool IsVerb(unsigned char byte) {
    return byte >= static_cast<unsigned char>(Verb::Will) && byte <= static_cast<unsigned char>(Verb::Dont);
}

} // namespace

void Parser::Feed(const unsigned char *bytes, std::size_t size, Handler &handler) {
    std::size_t i = 0;
    while (i < size) {
        unsigned char byte = bytes[i];
        switch (state_) {
        case State::Data: {
            // A run of plain data goes out in one call.
            std::size_t end = i;
            while (end < size && bytes[end] != kIac)
                ++end;
            if (end > i)
                handler.Data(bytes + i, end - i);
            if (end < size)
                state_ = State::Iac;
            // Steps over the IAC too: for 65 66 255 253 1, two data bytes go out and reading
            // resumes at 253. With no IAC, i becomes size + 1, which still ends the loop.
            i = end + 1;
            continue;
        }
        case State::Iac:
            // One-byte commands return to data; the branches that need more bytes override this.
            state_ = State::Data;
            if (byte == kIac) {
                handler.Data(&byte, 1);
            } else if (IsVerb(byte)) {
                verb_ = static_cast<Verb>(byte);
                state_ = State::Option;
            } else if (byte == kSb) {
                sub_.clear();
                overlong_ = false;
                state_ = State::Sub;
            } else if (byte != kSe) {
                // An SE with no SB before it ends nothing.
                handler.Command(byte);
            }
            break;
        case State::Option:
            state_ = State::Data;
            handler.Negotiation(verb_, byte);
            break;
        case State::Sub:
            if (byte == kIac)
                state_ = State::SubIac;
            else
                KeepInSubnegotiation(byte);
            break;
        case State::SubIac:
            if (byte == kSe) {
                state_ = State::Data;
                EndSubnegotiation(handler);
            } else if (byte == kIac) {
                state_ = State::Sub;
                KeepInSubnegotiation(byte);
            } else {
                // A peer that never sends SE: the next command it sends ends
                // the subnegotiation, which is dropped, and is read as itself.
                state_ = State::Iac;
                // Skips the increment, so the same byte is read again in State::Iac.
                continue;
            }
            break;
        }
        ++i;
    }
}

void Parser::KeepInSubnegotiation(unsigned char byte) {
    // The option byte counts towards the limit, leaving at most 255 bytes of payload.
    if (sub_.size() < kMaxSubnegotiation)
        sub_.push_back(byte);
    else
        overlong_ = true;
}

void Parser::EndSubnegotiation(Handler &handler) {
    if (sub_.empty() || overlong_)
        return;
    unsigned char option = sub_.front();
    // The handler gets a reference to sub_ itself, which the next SB clears, so it must copy what
    // it wants to keep.
    sub_.erase(sub_.begin());
    handler.Subnegotiation(option, sub_);
}

Negotiator::Negotiator(std::initializer_list<unsigned char> ours, std::initializer_list<unsigned char> his) {
    for (unsigned char option : ours)
        ours_[option] = true;
    for (unsigned char option : his)
        his_[option] = true;
}

// The option should be one given to the constructor for that side, or Receive will refuse the
// peer's agreement.
void Negotiator::Ask(Verb verb, unsigned char option, Bytes &out) {
    Q &side = verb == Verb::Will ? us_[option] : him_[option];
    if (side != Q::No)
        return;
    side = Q::WantYes;
    AppendNegotiation(out, verb, option);
}

void Negotiator::Receive(Verb verb, unsigned char option, Bytes &out) {
    bool on = verb == Verb::Will || verb == Verb::Do;
    bool his = verb == Verb::Will || verb == Verb::Wont;
    if (!(his ? his_ : ours_)[option]) {
        // Refused; an option that is off and told to stay off needs no word.
        if (on)
            AppendNegotiation(out, his ? Verb::Dont : Verb::Wont, option);
        return;
    }
    if (his)
        Answer(him_[option], on, Verb::Do, Verb::Dont, option, out);
    else
        Answer(us_[option], on, Verb::Will, Verb::Wont, option, out);
}

// After Ask sends DO 3, the peer's WILL 3 moves WantYes to Yes silently; an unrequested WILL 3
// finds No and is answered with DO 3.
void Negotiator::Answer(Q &side, bool on, Verb yes, Verb no, unsigned char option, Bytes &out) {
    if (on) {
        if (side == Q::No)
            AppendNegotiation(out, yes, option);
        side = Q::Yes;
    } else {
        if (side == Q::Yes)
            AppendNegotiation(out, no, option);
        side = Q::No;
    }
}

// The input must not point into out, since push_back may reallocate it.
void AppendData(Bytes &out, const unsigned char *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac)
            out.push_back(kIac);
    }
}

// The option is not doubled, matching Parser, which takes the byte after a verb as it is.
void AppendNegotiation(Bytes &out, Verb verb, unsigned char option) {
    out.push_back(kIac);
    out.push_back(static_cast<unsigned char>(verb));
    out.push_back(option);
}

// Option 44, command 1 and value 255 give 255 250 44 1 255 255 255 240.
void AppendSubnegotiation(Bytes &out, unsigned char option, unsigned char command, const Bytes &value) {
    out.push_back(kIac);
    out.push_back(kSb);
    AppendData(out, &option, 1);
    AppendData(out, &command, 1);
    AppendData(out, value.data(), value.size());
    out.push_back(kIac);
    out.push_back(kSe);
}

} // namespace tcomcat::telnet
