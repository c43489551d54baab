// A serial line for the COM port option's tests.
#ifndef TCOMCAT_TESTS_FAKE_LINE_H
#define TCOMCAT_TESTS_FAKE_LINE_H

#include <string>
#include <utility>
#include <vector>

#include "com_port_option.h"

namespace tcomcat::fakes {

// A line that takes what a pseudo-terminal or a plain UART would not: it
// refuses the speeds and settings a test names, and its modem lines are set
// by the test.
class FakeLine final : public LineControl {
public:
    LineState State() override { return state; }
    void Apply(const LineState &wanted) override {
        ++applied;
        LineState kept = state;
        state = wanted;
        if (wanted.baud == refusedBaud)
            state.baud = kept.baud;
        if (wanted.stopBits == StopBits::OneAndHalf)
            state.stopBits = kept.stopBits;
        if (wanted.dataBits == 5)
            state.dataBits = kept.dataBits;
        // As on Linux: hardware flow control is one setting for both ways.
        if (wanted.outbound == Flow::Hardware || wanted.inbound == Flow::Hardware)
            state.outbound = state.inbound = wanted.outbound == Flow::Hardware ? Flow::Hardware : wanted.inbound;
    }
    void Send(const unsigned char *bytes, std::size_t size) override {
        log.push_back("send " + std::string(bytes, bytes + size));
    }
    void Purge(bool received, bool toSend) override {
        log.push_back(std::string("purge") + (received ? " received" : "") + (toSend ? " to send" : ""));
    }
    unsigned char ModemLines() override { return modem; }
    unsigned char ReceiveErrors() override { return std::exchange(errors, 0); }

    LineState state;
    std::uint32_t refusedBaud = 12345;
    unsigned char modem = kModemCts | kModemDsr;
    unsigned char errors = 0;
    int applied = 0;
    std::vector<std::string> log;
};

} // namespace tcomcat::fakes

#endif
