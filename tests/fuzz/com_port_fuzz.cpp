// What a network client sends an rfc2217 port, any bytes at all, through the
// Telnet parser and the COM port option over a line that takes every
// setting: nothing crashes or grows without bound; where the bytes are cut
// between reads changes nothing; a client that sends no IAC hears nothing
// and its bytes reach the line unchanged; and the line is only ever given
// settings it can hold. The same bytes as a server's, to our client side:
// no crash, and bytes without IAC are data as they are.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "com_port_client.h"
#include "com_port_option.h"

namespace {

using tcomcat::LineState;
using tcomcat::telnet::Bytes;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class Line final : public tcomcat::LineControl {
public:
    LineState State() override { return state; }
    void Apply(const LineState &wanted) override {
        Check(wanted.baud != 0);
        Check(wanted.dataBits >= 5 && wanted.dataBits <= 8);
        Check(wanted.parity <= tcomcat::Parity::Space && wanted.stopBits <= tcomcat::StopBits::OneAndHalf);
        Check(wanted.outbound <= tcomcat::Flow::Hardware && wanted.inbound <= tcomcat::Flow::Hardware);
        state = wanted;
    }
    void Send(const unsigned char *bytes, std::size_t size) override { sent.insert(sent.end(), bytes, bytes + size); }
    void Purge(bool, bool) override {}
    unsigned char ModemLines() override { return modem; }
    unsigned char ReceiveErrors() override { return modem; }

    LineState state;
    Bytes sent;
    unsigned char modem = 0;
};

struct Run {
    Bytes toLine;
    Bytes toClient;
    LineState state;
};

// The stream fed in reads cut at `cut` bytes; the modem lines change between
// reads with the byte that ends each.
Run Feed(const std::uint8_t *data, std::size_t size, std::size_t cut) {
    Line line;
    tcomcat::ComPortServer server(line, "fuzz");
    Run run;
    Bytes toLine;
    for (std::size_t at = 0; at < size; at += cut) {
        std::size_t n = size - at < cut ? size - at : cut;
        server.FromPeer(data + at, n, toLine);
        line.modem = data[at + n - 1];
        server.WatchLine();
        server.FromLocal(data + at, n);
        Bytes heard = server.TakeForPeer();
        run.toClient.insert(run.toClient.end(), heard.begin(), heard.end());
        Check(toLine.size() <= size);
    }
    run.toLine = line.sent;
    run.toLine.insert(run.toLine.end(), toLine.begin(), toLine.end());
    run.state = line.state;
    server.Restore();
    Check(line.state == LineState{});
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    Run whole = Feed(data, size, size);
    Run split = Feed(data, size, 1 + data[0] % 7);
    Check(whole.toLine == split.toLine && whole.state == split.state);

    bool plain = true;
    for (std::size_t i = 0; i < size; ++i)
        plain = plain && data[i] != tcomcat::telnet::kIac;
    if (plain) {
        Check(whole.toLine == Bytes(data, data + size));
        Check(whole.toClient == Bytes(data, data + size));
    }

    tcomcat::ComPortClient client(LineState{}, "fuzz");
    Bytes fromServer;
    client.FromPeer(data, size, fromServer);
    client.Refused();
    client.TakeForPeer();
    Check(fromServer.size() <= size);
    if (plain)
        Check(fromServer == Bytes(data, data + size));
    return 0;
}
