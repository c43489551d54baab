#include "com_port_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "com_port_client.h"
#include "com_port_option.h"

namespace tcomcat {

namespace {

using telnet::Bytes;

// The serial line as the option sets it: settings through SerialLine, the
// purges through the library's port.
class SerialControl final : public LineControl {
public:
    explicit SerialControl(SerialLine &serial) : serial_(serial) {}

    LineState State() override {
        LineState state = serial_.Held();
        ModemInputs inputs;
        if (!serial_.ReadModemInputs(inputs)) {
            state.dtr = dtr_;
            state.rts = rts_;
        }
        return state;
    }
    void Apply(const LineState &wanted) override {
        serial_.Apply(wanted);
        dtr_ = wanted.dtr;
        rts_ = wanted.rts;
    }
    void Send(const unsigned char *bytes, std::size_t size) override {
        while (size > 0) {
            auto chunk = static_cast<unsigned short>(std::min<std::size_t>(size, 0xffff));
            serial_.SendBytes(const_cast<unsigned char *>(bytes), chunk);
            bytes += chunk;
            size -= chunk;
        }
    }
    void Purge(bool received, bool toSend) override {
        if (received)
            serial_.ClearInbound();
        if (toSend)
            serial_.ClearOutbound();
    }
    unsigned char ModemLines() override {
        ModemInputs inputs;
        if (!serial_.ReadModemInputs(inputs))
            return 0;
        return static_cast<unsigned char>((inputs.carrier ? kModemCarrier : 0) | (inputs.ring ? kModemRing : 0) |
                                          (inputs.dsr ? kModemDsr : 0) | (inputs.cts ? kModemCts : 0));
    }

    unsigned char ReceiveErrors() override {
        LineErrors errors;
        if (!serial_.TakeLineErrors(errors))
            return 0;
        return static_cast<unsigned char>((errors.breakReceived ? kLineBreak : 0) |
                                          (errors.framing ? kLineFraming : 0) | (errors.parity ? kLineParity : 0) |
                                          (errors.overrun ? kLineOverrun : 0));
    }

private:
    SerialLine &serial_;
    // What we last set, for a device without modem lines, which cannot tell.
    bool dtr_ = true;
    bool rts_ = true;
};

// What a wrapped link owes its far side, sent as that side takes it.
class Owed {
public:
    void Add(const Bytes &bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void SendTo(Link &link) {
        while (sent_ < bytes_.size()) {
            std::size_t n = link.Write(bytes_.data() + sent_, bytes_.size() - sent_);
            if (n == 0)
                break;
            sent_ += n;
        }
        if (sent_ == bytes_.size()) {
            bytes_.clear();
            sent_ = 0;
        }
    }
    // Whether so much waits that no more should be taken on.
    bool Full() const { return bytes_.size() - sent_ >= 64 * 1024; }

private:
    Bytes bytes_;
    std::size_t sent_ = 0;
};

// Hands out held bytes, from held[next] on, and says how many.
std::size_t HandOut(const Bytes &held, std::size_t &next, unsigned char *into, std::size_t max) {
    std::size_t n = std::min(max, held.size() - next);
    if (n == 0)
        return 0;
    std::memcpy(into, held.data() + next, n);
    next += n;
    return n;
}

struct Shared {
    Shared(SerialLine &serial, std::string signature) : control(serial), server(control, std::move(signature)) {}

    SerialControl control;
    ComPortServer server;
    // The client's data the bridge was given, and how much of it reached the
    // device.
    std::uint64_t handedOut = 0;
    std::uint64_t written = 0;

    bool Drained() const { return handedOut == written; }
};

// What the two ends of a Telnet connection share: the connection they wrap,
// the data decoded from it and not yet handed out, and what they owe it. Each
// names the engine behind it (the COM port option's server or client).
class TelnetLink : public Link {
public:
    // Bytes for the connection are taken whole or not at all; not while the
    // peer has suspended us, nor while much of what we owe it waits.
    std::size_t Write(const unsigned char *data, std::size_t count) override {
        Flush();
        if (End().Suspended() || owed_.Full())
            return 0;
        End().FromLocal(data, count);
        Flush();
        return count;
    }
    bool InputEnded() override { return !Held() && inner_->InputEnded(); }
    bool Gone() override { return inner_->Gone(); }
    void EndOutput() override {
        Flush();
        inner_->EndOutput();
    }
    // A peer that has suspended us takes nothing: the bridge looks again
    // after a short while.
    std::intptr_t WriteHandle() override { return End().Suspended() ? sys::kNoWait : inner_->WriteHandle(); }

protected:
    explicit TelnetLink(std::unique_ptr<Link> inner) : inner_(std::move(inner)) {}

    virtual ComPortEnd &End() = 0;

    // Reads and decodes the connection while no decoded data is held and
    // `mayRead` allows: a read that brings only commands brings no data, so
    // it reads on while the connection has more. Then hands out what is held.
    template <class MayRead>
    std::size_t ReadDecoded(unsigned char *into, std::size_t max, MayRead mayRead) {
        Flush();
        while (!Held() && mayRead()) {
            unsigned char buffer[16 * 1024];
            std::size_t n = inner_->Read(buffer, sizeof buffer);
            if (n == 0)
                break;
            decoded_.clear();
            next_ = 0;
            End().FromPeer(buffer, n, decoded_);
            Flush();
        }
        return HandOut(decoded_, next_, into, max);
    }

    // What the engine has for the peer, then as much of what we owe it as
    // the connection takes.
    void Flush() {
        owed_.Add(End().TakeForPeer());
        owed_.SendTo(*inner_);
    }

    std::unique_ptr<Link> inner_;

private:
    bool Held() const { return next_ < decoded_.size(); }

    // The peer's data, from decoded_[next_] on.
    Bytes decoded_;
    std::size_t next_ = 0;
    Owed owed_;
};

// The connection of a client that sets the line.
class ClientLink final : public TelnetLink {
public:
    ClientLink(std::unique_ptr<Link> inner, std::shared_ptr<Shared> shared)
        : TelnetLink(std::move(inner)), shared_(std::move(shared)) {}
    ~ClientLink() override { shared_->server.Restore(); }

    std::size_t Read(unsigned char *into, std::size_t max) override {
        shared_->server.WatchLine();
        std::size_t n = ReadDecoded(into, max, [this] { return MayRead(); });
        shared_->handedOut += n;
        return n;
    }
    // While the bridge still holds data for the line, the connection is not
    // read: the bridge then looks again after a short while instead.
    std::intptr_t ReadHandle() override { return MayRead() ? inner_->ReadHandle() : sys::kNoWait; }

private:
    // Once the client's stream has ended, what is left of it is read at
    // once: a device that never takes its data (CTS held off) must not keep
    // the session from ending.
    bool MayRead() { return shared_->Drained() || inner_->InputEnded(); }

    ComPortEnd &End() override { return shared_->server; }

    std::shared_ptr<Shared> shared_;
};

class LineLink final : public Link {
public:
    LineLink(std::unique_ptr<Link> inner, std::shared_ptr<Shared> shared)
        : inner_(std::move(inner)), shared_(std::move(shared)) {}

    std::size_t Read(unsigned char *into, std::size_t max) override { return inner_->Read(into, max); }
    std::size_t Write(const unsigned char *data, std::size_t count) override {
        std::size_t n = inner_->Write(data, count);
        shared_->written += n;
        return n;
    }
    bool InputEnded() override { return inner_->InputEnded(); }
    bool Gone() override { return inner_->Gone(); }
    void EndOutput() override { inner_->EndOutput(); }
    std::intptr_t ReadHandle() override { return inner_->ReadHandle(); }
    std::intptr_t WriteHandle() override { return inner_->WriteHandle(); }

private:
    std::unique_ptr<Link> inner_;
    std::shared_ptr<Shared> shared_;
};

// Our side of a connection to an rfc2217 server.
class ServerLink final : public TelnetLink {
public:
    ServerLink(std::unique_ptr<Link> inner, std::optional<LineState> wanted, std::string who)
        : TelnetLink(std::move(inner)), client_(wanted, "tcomcat " TCOMCAT_VERSION), who_(std::move(who)) {}

    std::size_t Read(unsigned char *into, std::size_t max) override {
        std::size_t n = ReadDecoded(into, max, [] { return true; });
        Report();
        return n;
    }
    std::intptr_t ReadHandle() override { return inner_->ReadHandle(); }

private:
    ComPortEnd &End() override { return client_; }

    // Says once, as a serial line does, which settings the line did not take.
    void Report() {
        if (reported_)
            return;
        std::optional<std::string> refused = client_.Refused();
        if (!refused)
            return;
        reported_ = true;
        if (!refused->empty())
            std::fprintf(stderr, "tcomcat: %s: the line did not take %s\n", who_.c_str(), refused->c_str());
    }

    ComPortClient client_;
    std::string who_;
    bool reported_ = false;
};

} // namespace

void SpeakComPortClient(std::unique_ptr<Link> &server, std::optional<LineState> wanted, std::string who) {
    server = std::make_unique<ServerLink>(std::move(server), wanted, std::move(who));
}

void SpeakComPort(std::unique_ptr<Link> &client, std::unique_ptr<Link> &line, SerialLine &serial,
                  std::string signature) {
    auto shared = std::make_shared<Shared>(serial, std::move(signature));
    client = std::make_unique<ClientLink>(std::move(client), shared);
    line = std::make_unique<LineLink>(std::move(line), shared);
}

} // namespace tcomcat
