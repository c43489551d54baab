#include "link.h"

#include <algorithm>

#include "child_pipe.h"
#include "console.h"
#include "serial_line.h"
#include "tcom/tcpip.h"

namespace tcomcat {

namespace {

// Reads go through the port: every port of ours answers BytesReady without
// waiting, and ReadBytes then hands out what has come.
class PortLink : public Link {
public:
    explicit PortLink(TCom &port) : port_(port) {}

    std::size_t Read(unsigned char *into, std::size_t max) override {
        if (port_.BytesReady() != 1)
            return 0;
        return port_.ReadBytes(into, static_cast<unsigned short>(std::min<std::size_t>(max, 0xffff)));
    }
    bool InputEnded() override { return Gone(); }
    bool Gone() override { return gone_ || port_.Carrier() != 1; }
    void EndOutput() override {}

protected:
    // What a write's result says: a failed write means the far side has gone.
    std::size_t Took(long written) {
        if (written < 0) {
            gone_ = true;
            return 0;
        }
        return static_cast<std::size_t>(written);
    }

    TCom &port_;
    bool gone_ = false;
};

// A connection whose peer has ended its stream can still take our bytes: the
// port calls it closed, and the socket itself carries the rest.
class TcpLink : public PortLink {
public:
    explicit TcpLink(TTcpip &port) : PortLink(port), socket_(port.Socket) {}

    std::size_t Write(const unsigned char *data, std::size_t count) override {
        return Took(sys::SendSome(socket_, data, count));
    }
    bool InputEnded() override { return port_.Carrier() != 1; }
    bool Gone() override { return gone_; }
    void EndOutput() override { sys::ShutdownSend(socket_); }
    bool Lingers() const override { return true; }
    std::intptr_t ReadHandle() override { return static_cast<std::intptr_t>(socket_); }
    std::intptr_t WriteHandle() override { return static_cast<std::intptr_t>(socket_); }

private:
    std::uint32_t socket_;
};

class ProgramLink : public PortLink {
public:
    explicit ProgramLink(ChildPipe &port) : PortLink(port), pipe_(port) {}

    std::size_t Write(const unsigned char *data, std::size_t count) override {
        return Took(sys::WriteSome(pipe_.WriteHandle, data, count));
    }
    // A failed peek (the program closed its output) sets Abort.
    bool InputEnded() override { return tcom::AbortRaised(pipe_) || Gone(); }
    // Closing our end is how the program reads the end of its input.
    void EndOutput() override {
        void *write = pipe_.WriteHandle;
        sys::CloseEnd(write);
        pipe_.WriteHandle = write;
    }
    std::intptr_t ReadHandle() override { return sys::Waitable(pipe_.ReadHandle); }
    std::intptr_t WriteHandle() override { return sys::Waitable(pipe_.WriteHandle); }

private:
    ChildPipe &pipe_;
};

class SerialLink : public PortLink {
public:
    explicit SerialLink(SerialLine &port) : PortLink(port), line_(port) {}

    std::size_t Write(const unsigned char *data, std::size_t count) override {
        return Took(sys::WriteSome(line_.Handle, data, count));
    }
    std::intptr_t ReadHandle() override { return sys::Waitable(line_.Handle); }
    std::intptr_t WriteHandle() override { return sys::Waitable(line_.Handle); }

private:
    SerialLine &line_;
};

// The console's output is a copy of standard output, which other processes
// may share: it is never made non-blocking (they would see it so too). A
// write goes out once there is room, in pieces a pipe takes at once.
class ConsoleLink : public PortLink {
public:
    explicit ConsoleLink(ConsoleStream &console) : PortLink(console), console_(console) {}

    std::size_t Write(const unsigned char *data, std::size_t count) override {
        constexpr std::size_t kPiece = 4096;
        std::vector<sys::Watch> output{{WriteHandle(), false, true, false}};
        if (output[0].handle != sys::kNoWait) {
            sys::Wait(output, 0, 0);
            if (!output[0].ready)
                return 0;
        }
        auto piece = static_cast<unsigned short>(std::min(count, kPiece));
        console_.SendBytes(const_cast<unsigned char *>(data), piece);
        return piece;
    }
    // Piped input ends at its end; typing ends with the quit escape, and the
    // user is gone.
    bool InputEnded() override { return console_.InputEnded() || Gone(); }
    std::intptr_t ReadHandle() override { return sys::Waitable(console_.ReadHandle); }
    std::intptr_t WriteHandle() override { return sys::Waitable(console_.WriteHandle); }
    bool ReadsAlways() const override { return console_.Typed(); }

private:
    ConsoleStream &console_;
};

} // namespace

std::unique_ptr<Link> MakeLink(TCom &port) {
    if (auto *tcp = dynamic_cast<TTcpip *>(&port))
        return std::make_unique<TcpLink>(*tcp);
    if (auto *program = dynamic_cast<ChildPipe *>(&port))
        return std::make_unique<ProgramLink>(*program);
    if (auto *console = dynamic_cast<ConsoleStream *>(&port))
        return std::make_unique<ConsoleLink>(*console);
    if (auto *line = dynamic_cast<SerialLine *>(&port))
        return std::make_unique<SerialLink>(*line);
    return nullptr;
}

} // namespace tcomcat
