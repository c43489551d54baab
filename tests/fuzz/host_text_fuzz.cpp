// The host text of TTcpip::ConnectServer against any bytes, over the scripted
// platform (so no lookup ever leaves the process): the first two bytes are
// the TCP port, the rest, up to a NUL, the host.
//
// What must hold, whatever the text: an empty text connects nowhere and
// looks nothing up; a text that begins with a digit goes to inet_addr whole
// and is never looked up; any other text is looked up once, exactly as
// given, and connects only when the name resolves, to its first address;
// the connection, when made, goes to the port asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake/fake.h"
#include "fake/sockets.h"
#include "tcom/tcpip.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Is(const fake::Call &call, const char *text) {
    return call.data.size() == std::strlen(text) && std::memcmp(call.data.data(), text, call.data.size()) == 0;
}

void Script() {
    fake::Reset();
    fake::Net().hosts["localhost"] = {fake::Address(127, 0, 0, 1)};
    fake::Net().hosts["multi.example"] = {fake::Address(10, 1, 2, 3), fake::Address(10, 4, 5, 6)};
    fake::Net().hosts["noaddress"] = {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    unsigned short port = static_cast<unsigned short>(data[0] | data[1] << 8);
    // The text exactly as long as the input, so reading past it is caught.
    std::vector<char> host(data + 2, data + size);
    host.push_back('\0');
    const char *text = host.data();
    Script();

    TTcpip tcp;
    unsigned short result = tcp.ConnectServer(host.data(), port);

    std::vector<fake::Call> lookups = fake::Calls("gethostbyname");
    std::vector<fake::Call> numeric = fake::Calls("inet_addr");
    std::vector<fake::Call> connects = fake::Calls("connect");
    if (text[0] == '\0') {
        Check(result == 0 && lookups.empty() && numeric.empty() && connects.empty());
    } else if (text[0] >= '0' && text[0] <= '9') {
        Check(lookups.empty() && numeric.size() == 1 && Is(numeric[0], text));
        Check(result == 1 && connects.size() == 1);
    } else {
        Check(numeric.empty() && lookups.size() == 1 && Is(lookups[0], text));
        auto known = fake::Net().hosts.find(text);
        bool resolves = known != fake::Net().hosts.end() && !known->second.empty();
        Check(result == (resolves ? 1 : 0));
        Check(connects.size() == (resolves ? 1u : 0u));
        if (resolves)
            Check(connects[0].args[3] == known->second.front());
    }
    if (!connects.empty())
        Check(connects[0].args[2] == platform::htons(port));
    return 0;
}
