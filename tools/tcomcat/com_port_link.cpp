#include "com_port_link.h"

#include <algorithm>
#include <cstring>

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

private:
    SerialLine &serial_;
    // What we last set, for a device without modem lines, which cannot tell.
    bool dtr_ = true;
    bool rts_ = true;
};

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

class ClientLink final : public Link {
public:
    ClientLink(std::unique_ptr<Link> inner, std::shared_ptr<Shared> shared)
        : inner_(std::move(inner)), shared_(std::move(shared)) {}
    ~ClientLink() override { shared_->server.Restore(); }

    std::size_t Read(unsigned char *into, std::size_t max) override {
        shared_->server.WatchModemLines();
        Flush();
        // A read that brings only commands brings nothing for the line: read
        // on while the connection has more.
        while (!Held() && shared_->Drained()) {
            unsigned char buffer[16 * 1024];
            std::size_t n = inner_->Read(buffer, sizeof buffer);
            if (n == 0)
                break;
            forLine_.clear();
            next_ = 0;
            shared_->server.FromClient(buffer, n, forLine_);
            Flush();
        }
        std::size_t n = std::min(max, forLine_.size() - next_);
        if (n == 0)
            return 0;
        std::memcpy(into, forLine_.data() + next_, n);
        next_ += n;
        shared_->handedOut += n;
        return n;
    }
    // The line's bytes are taken whole or not at all; not while the client
    // has suspended us, nor while much of what we owe it waits.
    std::size_t Write(const unsigned char *data, std::size_t count) override {
        Flush();
        if (shared_->server.Suspended() || toClient_.size() - sent_ >= kHoldBytes)
            return 0;
        shared_->server.FromLine(data, count);
        Flush();
        return count;
    }
    bool InputEnded() override { return !Held() && shared_->Drained() && inner_->InputEnded(); }
    bool Gone() override { return inner_->Gone(); }
    void EndOutput() override {
        Flush();
        inner_->EndOutput();
    }
    // While the bridge still holds data for the line, the connection is not
    // read, and a suspended client takes nothing: the bridge then looks
    // again after a short while instead.
    std::intptr_t ReadHandle() override { return shared_->Drained() ? inner_->ReadHandle() : sys::kNoWait; }
    std::intptr_t WriteHandle() override {
        return shared_->server.Suspended() ? sys::kNoWait : inner_->WriteHandle();
    }

private:
    static constexpr std::size_t kHoldBytes = 64 * 1024;

    bool Held() const { return next_ < forLine_.size(); }

    // What the option has for the client, then as much of what we owe it as
    // the connection takes.
    void Flush() {
        Bytes more = shared_->server.TakeForClient();
        toClient_.insert(toClient_.end(), more.begin(), more.end());
        while (sent_ < toClient_.size()) {
            std::size_t n = inner_->Write(toClient_.data() + sent_, toClient_.size() - sent_);
            if (n == 0)
                break;
            sent_ += n;
        }
        if (sent_ == toClient_.size()) {
            toClient_.clear();
            sent_ = 0;
        }
    }

    std::unique_ptr<Link> inner_;
    std::shared_ptr<Shared> shared_;
    // The client's data for the line, from forLine_[next_] on.
    Bytes forLine_;
    std::size_t next_ = 0;
    // What we owe the client, from toClient_[sent_] on.
    Bytes toClient_;
    std::size_t sent_ = 0;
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

} // namespace

void SpeakComPort(std::unique_ptr<Link> &client, std::unique_ptr<Link> &line, SerialLine &serial,
                  std::string signature) {
    auto shared = std::make_shared<Shared>(serial, std::move(signature));
    client = std::make_unique<ClientLink>(std::move(client), shared);
    line = std::make_unique<LineLink>(std::move(line), shared);
}

} // namespace tcomcat
