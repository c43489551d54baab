// Every transport's port as an application first has it, never opened: each
// operation answers at once, with 0 for what the port does not have. (A TCP
// or pipe port reports a carrier until it has found its link gone.)
#include <gtest/gtest.h>

#include "tcom.h"

namespace {

template <class Port>
void ExpectEveryOperationAnswersAtOnce(unsigned short carrier) {
    Port port;
    unsigned char byte = 1;
    EXPECT_EQ(port.BytesReady(), 0);
    EXPECT_EQ(port.ReadByte(), 0);
    EXPECT_EQ(port.ReadBytes(&byte, 1), 0);
    EXPECT_EQ(port.ReadBytes(nullptr, 0), 0);
    port.SendByte(byte);
    port.SendBytes(&byte, 1);
    port.SendBytes(nullptr, 0);
    port.BufferBytes(nullptr, 0);
    EXPECT_EQ(port.OutCount, 0);
    port.UnbufferBytes();
    EXPECT_EQ(port.Carrier(), carrier);
    port.ClearInbound();
    port.ClearOutbound();
}

TEST(NeverOpened, EveryOperationAnswersAtOnce) {
    struct Case {
        const char *port;
        void (*check)();
    };
    const Case cases[] = {
        {"TSerial", [] { ExpectEveryOperationAnswersAtOnce<TSerial>(0); }},
        {"TTcpip", [] { ExpectEveryOperationAnswersAtOnce<TTcpip>(1); }},
        {"TPipe", [] { ExpectEveryOperationAnswersAtOnce<TPipe>(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        c.check();
    }
}

} // namespace
