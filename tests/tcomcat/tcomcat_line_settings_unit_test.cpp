// The words a warning uses for the settings a device did not take.
#include "line_settings.h"

#include <gtest/gtest.h>

namespace tcomcat {
namespace {

// Sets the same flow control both ways; what it does not take, such as dtr and breakOn, keeps the
// defaults of LineState.
LineState Line(std::uint32_t baud, unsigned char dataBits, Parity parity, StopBits stopBits, Flow flow) {
    LineState line;
    line.baud = baud;
    line.dataBits = dataBits;
    line.parity = parity;
    line.stopBits = stopBits;
    line.outbound = flow;
    line.inbound = flow;
    return line;
}

TEST(Untaken, NamesWhatTheDeviceKeptInstead) {
    const LineState wanted = Line(9600, 7, Parity::Even, StopBits::One, Flow::Hardware);
    struct Case {
        LineState held;
        const char *says;
    };
    // Differs in one direction only, so the message has to name out and in separately.
    LineState oneWay = wanted;
    oneWay.inbound = Flow::None;
    // DTR and break are not among the settings compared, so a difference there must give no
    // warning.
    LineState otherLines = wanted;
    otherLines.dtr = false;
    otherLines.breakOn = true;
    // Framing is reported as one unit: a difference in stop bits alone still gives "7E1 (it keeps
    // 7E2)". Several differences are joined by commas, baud rate first.
    const Case cases[] = {
        {wanted, ""},
        {otherLines, ""},
        {Line(38400, 8, Parity::None, StopBits::One, Flow::Hardware), "9600 baud (it keeps 38400), 7E1 (it keeps 8N1)"},
        {Line(9600, 7, Parity::Even, StopBits::Two, Flow::Hardware), "7E1 (it keeps 7E2)"},
        {Line(9600, 7, Parity::Even, StopBits::One, Flow::None), "flow control rtscts (it keeps none)"},
        {oneWay, "flow control rtscts (it keeps rtscts out, none in)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Untaken(wanted, c.held), c.says);
}

TEST(LineSettings, NamesReadBack) {
    // The baud rate of 1 is arbitrary, as framing text does not include it.
    EXPECT_EQ(Framing(Line(1, 5, Parity::Mark, StopBits::OneAndHalf, Flow::None)), "5M1.5");
    EXPECT_EQ(Framing(Line(1, 8, Parity::Space, StopBits::Two, Flow::None)), "8S2");
    for (Flow flow : {Flow::None, Flow::XonXoff, Flow::Hardware})
        EXPECT_EQ(FlowNamed(FlowName(flow)), flow);
    EXPECT_EQ(FlowNamed("hardware"), std::nullopt);
    // Either case is accepted and upper case comes back. Clearing bit 0x20 makes an ASCII letter
    // upper case: 'o' is 0x6F and becomes 0x4F, 'O', while 'N' stays as it is.
    for (char letter : {'N', 'o', 'E', 'm', 'S'})
        EXPECT_EQ(ParityLetter(*ParityOfLetter(letter)), letter & ~0x20);
    EXPECT_EQ(ParityOfLetter('X'), std::nullopt);
}

} // namespace
} // namespace tcomcat
