// The README's TCP examples (tools/examples) as a user runs them, on both
// targets: the echo server serves clients in turn, and a client with nobody
// to talk to fails.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/ports.h"

namespace {

std::string Example(const std::string &name) {
    const std::string dir = TCOM_EXAMPLES_DIR;
    return dir.empty() ? support::ProgramBeside(name) : dir + "/" + name;
}

// The client's exit status, or -1 when it did not end in time.
int RunClient(const std::string &port) {
    support::Child client = support::Start(Example("tcom-tcp-client"), {port});
    int code = -1;
    if (!support::WaitExit(client, 30, &code)) {
        support::Kill(client);
        return -1;
    }
    return code;
}

TEST(TcpExamples, EchoServerServesClientsInTurn) {
    unsigned short port = support::FreePort();
    ASSERT_NE(port, 0);
    const std::string portText = std::to_string(port);
    support::Child server = support::Start(Example("tcom-tcp-echo-server"), {portText});
    ASSERT_NE(server.id, -1);
    for (int client = 1; client <= 3; ++client) {
        // The first client may come before the server listens. A client
        // exits 0 only once the server has answered it.
        int code = RunClient(portText);
        for (int attempt = 0; attempt < 200 && client == 1 && code != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            code = RunClient(portText);
        }
        EXPECT_EQ(code, 0) << "client " << client;
    }
    int code = 0;
    EXPECT_FALSE(support::WaitExit(server, 0, &code)) << "the server serves on";
    support::Kill(server);
}

TEST(TcpExamples, ClientWithNobodyListeningFails) {
    unsigned short port = support::FreePort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(RunClient(std::to_string(port)), 1);
}

} // namespace
