// tcomcat: copies bytes both ways between two ports of the tcom library.
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "child_pipe.h"
#include "com_port_link.h"
#include "command_line.h"
#include "endpoint.h"
#include "link.h"
#include "listener.h"
#include "system.h"

namespace tcomcat {

namespace {

// The exit statuses besides 0 and a program's own (see the --help text).
constexpr int kCannotOpen = 1;
constexpr int kDeviceGone = 3;

// The most a connecting client's first bytes may be delayed by dropping what
// came before it: a device that never stops sending is cut off after this.
constexpr std::size_t kMostDropped = 1 << 20;

class Session {
public:
    explicit Session(const CommandLine &line) : line_(line), requests_{&line.a, &line.b} {
        for (int i = 0; i < 2; ++i)
            if (requests_[i]->kind == Kind::TcpListen)
                server_ = i;
        perClient_ = server_ >= 0 && Other().kind == Kind::Exec && !line_.shareProgram;
    }

    int Run() {
        sys::CatchTermination();
        int status = Open() ? (server_ < 0 ? BridgeOnce() : ServeClients()) : kCannotOpen;
        // Every program is ended and every port closed (a terminal's and a
        // serial line's settings put back) before a signal ends us.
        sides_[0].reset();
        sides_[1].reset();
        sys::EndAsTerminated();
        return status;
    }

private:
    int OtherIndex() const { return 1 - server_; }
    const EndpointRequest &Other() const { return *requests_[OtherIndex()]; }

    // A program is started first, so that it inherits no connection or
    // device of ours on a system that would hand it down. A program per
    // client starts when its client comes.
    bool Open() {
        int order[2] = {0, 1};
        if (requests_[1]->kind == Kind::Exec && requests_[0]->kind != Kind::Exec)
            std::swap(order[0], order[1]);
        for (int i : order)
            if (!(perClient_ && i == OtherIndex()) && !OpenSide(i))
                return false;
        Log("bridging %s and %s", Who(0).c_str(), Who(1).c_str());
        return true;
    }

    bool OpenSide(int i) {
        Opened opened = OpenEndpoint(*requests_[i]);
        if (!opened.endpoint) {
            std::fprintf(stderr, "tcomcat: %s\n", opened.error.c_str());
            return false;
        }
        sides_[i] = std::move(opened.endpoint);
        return true;
    }

    std::string Who(int i) const {
        if (sides_[i])
            return sides_[i]->Who();
        return "exec:" + requests_[i]->command + " (one for each client)";
    }

    BridgeSettings Settings() const {
        BridgeSettings settings;
        settings.graceMilliseconds = line_.graceMilliseconds;
        settings.wait = sys::Wait;
        settings.stop = sys::Terminating;
        return settings;
    }

    // The link of side i's port; a client of an rfc2217 server speaks Telnet
    // on it.
    std::unique_ptr<Link> LinkOf(int i) {
        std::unique_ptr<Link> link = MakeLink(*sides_[i]->Port());
        const EndpointRequest &request = *requests_[i];
        if (request.kind == Kind::Tcp && request.comPort)
            SpeakComPortClient(link, request.setsLine ? std::optional<LineState>(request.line) : std::nullopt, Who(i));
        return link;
    }

    int BridgeOnce() {
        std::unique_ptr<Link> links[2] = {LinkOf(0), LinkOf(1)};
        Traffic traffic;
        BridgeEnd end = Bridge(*links[0], *links[1], Settings(), traffic);
        Count(traffic);
        int first = end.first == Side::A ? 0 : 1;
        Log("%s %s", Who(first).c_str(), end.gone ? "gone" : "ended");
        bool gone[2] = {links[0]->Gone(), links[1]->Gone()};
        links[0].reset();
        links[1].reset();
        // The side that ended the bridge has the last word: a program that
        // exits at the end of its input, once a device has gone, does not
        // hide the device's going.
        int status = StatusOf(1 - first, gone[1 - first], 0);
        return Done(StatusOf(first, gone[first], status));
    }

    // What side `i` makes tcomcat's exit status, once the bridge is over: a
    // program's own, when it exited by itself; a device's going.
    int StatusOf(int i, bool gone, int status) {
        if (requests_[i]->kind == Kind::Exec)
            return ProgramStatus(i).value_or(status);
        if (requests_[i]->kind == Kind::Serial && gone)
            return kDeviceGone;
        return status;
    }

    // Ends the program of side `i`; its exit status when it exited by
    // itself, nothing when it had to be ended.
    std::optional<int> ProgramStatus(int i) {
        auto &program = static_cast<ChildPipe &>(*sides_[i]->Port());
        int status = program.Finish();
        if (!program.ExitedByItself())
            return std::nullopt;
        return status;
    }

    int ServeClients() {
        Endpoint &server = *sides_[server_];
        Listener &listener = *server.Listening();
        int other = OtherIndex();
        for (;;) {
            TCom *client = WaitForClient(listener);
            if (!client) {
                if (sys::Terminating() || !sides_[other])
                    return Done(0);
                Log("%s gone", Who(other).c_str());
                return Done(StatusOf(other, true, 0));
            }
            Log("%s connected", server.Who().c_str());
            if (perClient_ && !OpenSide(other)) {
                server.Release();
                continue;
            }
            std::unique_ptr<Link> links[2];
            links[server_] = MakeLink(*client);
            links[other] = LinkOf(other);
            if (!perClient_ && !line_.keepEarly)
                DropEarly(*sides_[other]->Port(), *links[other]);
            if (requests_[server_]->comPort)
                SpeakComPort(links[server_], links[other], static_cast<SerialLine &>(*sides_[other]->Port()),
                             "tcomcat " TCOMCAT_VERSION);
            BridgeSettings settings = Settings();
            settings.errands.push_back({static_cast<std::intptr_t>(listener.Socket()), [&] { listener.Refuse(); }});
            settings.stays[other] = !perClient_;
            Traffic traffic;
            Bridge(*links[0], *links[1], settings, traffic);
            Count(traffic);
            bool clientIsA = server_ == 0;
            Log("%s gone: %llu bytes from it, %llu bytes to it", server.Who().c_str(),
                static_cast<unsigned long long>(clientIsA ? traffic.aToB : traffic.bToA),
                static_cast<unsigned long long>(clientIsA ? traffic.bToA : traffic.aToB));
            bool otherGone = links[other]->Gone();
            links[server_].reset();
            server.Release();
            links[other].reset();
            int status = 0;
            if (perClient_) {
                std::optional<int> exited = ProgramStatus(other);
                if (exited)
                    Log("%s exited with status %d", Who(other).c_str(), *exited);
                else
                    Log("%s ended with its client", Who(other).c_str());
                sides_[other].reset();
                status = exited.value_or(0);
            } else if (otherGone) {
                Log("%s gone", Who(other).c_str());
                return Done(StatusOf(other, true, 0));
            }
            if (line_.once || sys::Terminating())
                return Done(status);
        }
    }

    // Until a client comes, a signal ends tcomcat, or the side that waits for
    // clients goes (its device unplugged, a shared program exited). The
    // waiting side is not read meanwhile.
    TCom *WaitForClient(Listener &listener) {
        int other = OtherIndex();
        std::unique_ptr<Link> waiting = sides_[other] ? MakeLink(*sides_[other]->Port()) : nullptr;
        for (unsigned idle = 0;; idle += idle < 16 ? 1 : 0) {
            if (sys::Terminating())
                return nullptr;
            if (TCom *client = listener.Client())
                return client;
            if (waiting && waiting->Gone())
                return nullptr;
            // A watch that asks for nothing still sees a hang-up.
            std::vector<sys::Watch> watches{{static_cast<std::intptr_t>(listener.Socket()), true, false, false}};
            if (waiting)
                watches.push_back({waiting->ReadHandle(), false, false, false});
            sys::Wait(watches, idle, 1000);
        }
    }

    // What came from a side that waited for the client is none of its
    // business (it was meant for the one before, or for nobody).
    void DropEarly(TCom &port, Link &link) {
        port.ClearInbound();
        unsigned char discard[4096];
        std::size_t dropped = 0;
        while (dropped < kMostDropped) {
            std::size_t n = link.Read(discard, sizeof discard);
            if (n == 0)
                break;
            dropped += n;
        }
        if (dropped != 0)
            Log("dropped %llu bytes that came before the client", static_cast<unsigned long long>(dropped));
    }

    void Count(const Traffic &traffic) {
        total_.aToB += traffic.aToB;
        total_.bToA += traffic.bToA;
        if (traffic.dropped != 0)
            Log("%llu typed bytes dropped: the other side took none", static_cast<unsigned long long>(traffic.dropped));
    }

    int Done(int status) {
        Log("done: %llu bytes from %s to %s, %llu bytes back", static_cast<unsigned long long>(total_.aToB),
            Name(line_.a).c_str(), Name(line_.b).c_str(), static_cast<unsigned long long>(total_.bToA));
        return status;
    }

    static std::string Name(const EndpointRequest &request) { return std::string(KindName(request.kind)); }

    template <class... Args>
    void Log(const char *format, Args... args) {
        if (!line_.verbose)
            return;
        std::fputs("tcomcat: ", stderr);
        std::fprintf(stderr, format, args...);
        std::fputc('\n', stderr);
    }

    const CommandLine &line_;
    const EndpointRequest *requests_[2];
    std::unique_ptr<Endpoint> sides_[2];
    // Which side is tcp-listen, or -1.
    int server_ = -1;
    // Whether each client gets a program of its own.
    bool perClient_ = false;
    Traffic total_;
};

} // namespace

} // namespace tcomcat

int main(int argc, char **argv) {
    tcomcat::sys::KeepStandardDescriptors();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    tcomcat::CommandLine line = tcomcat::ParseCommandLine(args);
    if (line.help) {
        std::fwrite(tcomcat::Usage().data(), 1, tcomcat::Usage().size(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("tcomcat %s\n", TCOMCAT_VERSION);
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "tcomcat: %s\n", line.error.c_str());
        return 2;
    }
    return tcomcat::Session(line).Run();
}
