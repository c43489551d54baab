// tcomcat: copies bytes both ways between two ports of the tcom library.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "command_line.h"
#include "endpoint.h"
#include "system.h"

namespace tcomcat {

namespace {

class Session {
public:
    explicit Session(const CommandLine &line) : line_(line) {}

    int Run() {
        if (!Open())
            return 1;
        Log("bridging %s and %s", a_->Who().c_str(), b_->Who().c_str());
        for (;;) {
            TCom *a = nullptr;
            TCom *b = nullptr;
            if (!WaitForBoth(a, b))
                return Finish(*ended_);
            Endpoint *serving = a_->Serves() ? a_.get() : b_->Serves() ? b_.get() : nullptr;
            if (serving)
                Log("%s connected", serving->Who().c_str());
            Traffic traffic;
            Endpoint &ended = Bridge(*a, *b, traffic, sys::Pause) == Side::A ? *a_ : *b_;
            total_.aToB += traffic.aToB;
            total_.bToA += traffic.bToA;
            if (!ended.Serves()) {
                ended_ = &ended;
                return Finish(ended);
            }
            bool clientIsA = &ended == a_.get();
            Log("%s gone: %llu bytes from it, %llu bytes to it", ended.Who().c_str(),
                static_cast<unsigned long long>(clientIsA ? traffic.aToB : traffic.bToA),
                static_cast<unsigned long long>(clientIsA ? traffic.bToA : traffic.aToB));
            ended.Release();
            if (line_.once)
                return Finish(ended);
        }
    }

private:
    // A program is started first, so that it inherits no connection or
    // device of ours on a system that would hand it down.
    bool Open() {
        bool bFirst = line_.b.kind == Kind::Exec && line_.a.kind != Kind::Exec;
        return bFirst ? OpenOne(line_.b, b_) && OpenOne(line_.a, a_) : OpenOne(line_.a, a_) && OpenOne(line_.b, b_);
    }

    bool OpenOne(const EndpointRequest &request, std::unique_ptr<Endpoint> &slot) {
        Opened opened = OpenEndpoint(request);
        if (!opened.endpoint) {
            std::fprintf(stderr, "tcomcat: %s\n", opened.error.c_str());
            return false;
        }
        slot = std::move(opened.endpoint);
        return true;
    }

    // Until both sides have a port (a listener may have no client yet). The
    // other side is not read meanwhile: what it sends waits in the system
    // for the client to come, as a program's greeting should.
    bool WaitForBoth(TCom *&a, TCom *&b) {
        unsigned idle = 0;
        for (;;) {
            a = a_->Port();
            b = b_->Port();
            if (a && b)
                return true;
            TCom *present = a ? a : b;
            if (present && Ended(*present)) {
                ended_ = a ? a_.get() : b_.get();
                return false;
            }
            sys::Pause(IdlePause(idle));
            if (idle < 16)
                ++idle;
        }
    }

    int Finish(Endpoint &ended) {
        if (!ended.Serves())
            Log("%s ended", ended.Who().c_str());
        int status = ended.ExitStatus();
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
    std::unique_ptr<Endpoint> a_;
    std::unique_ptr<Endpoint> b_;
    Endpoint *ended_ = nullptr;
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
