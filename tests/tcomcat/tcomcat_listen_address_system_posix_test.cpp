// tcp-listen:[ADDRESS:]PORT with the clients users reach it with: nc, socat,
// telnet and a Python socket. Every address of 127.0.0.0/8 is this machine,
// so a server bound to 127.0.0.1 alone is one that 127.0.0.2 cannot reach.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

bool Reaches(const char *address, std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, address, &target.sin_addr);
    bool reached = connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0;
    close(fd);
    return reached;
}

// Waits until the server is there, through the address it must answer on.
bool Listening(const char *address, std::uint16_t port) {
    return Eventually([&] { return Reaches(address, port); });
}

struct Bind {
    const char *address; // as written after tcp-listen:, "" for none
    const char *shown;   // what -v says is bound
    const char *answers;
    const char *refuses; // nullptr when every address answers
};

TEST(ListenAddress, BindsWhatIsAskedAndSaysSo) {
    const Bind cases[] = {
        {"127.0.0.1:", "127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"localhost:", "127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"127.0.0.2:", "127.0.0.2", "127.0.0.2", "127.0.0.1"},
        {"", "0.0.0.0", "127.0.0.2", nullptr},
    };
    for (const Bind &c : cases) {
        SCOPED_TRACE(c.address);
        std::uint16_t port = FreePort();
        std::string portText = std::to_string(port);
        Process tcomcat({Tcomcat(), "-v", std::string("tcp-listen:") + c.address + portText, "exec:cat"});
        ASSERT_TRUE(Listening(c.answers, port)) << tcomcat.Stderr();
        if (c.refuses) {
            EXPECT_FALSE(Reaches(c.refuses, port));
        }
        // The log line may still be on its way when the port already answers.
        std::string bound = std::string("bridging tcp-listen:") + c.shown + ":" + portText;
        EXPECT_TRUE(tcomcat.Says(bound)) << tcomcat.Stderr();
    }
}

TEST(ListenAddress, AnAddressThatIsNotOursIsAClearError) {
    std::uint16_t port = FreePort();
    Process tcomcat({Tcomcat(), "tcp-listen:198.51.100.1:" + std::to_string(port), "exec:cat"});
    EXPECT_EQ(tcomcat.Wait(), 1);
    EXPECT_NE(tcomcat.Stderr().find("cannot listen on TCP port " + std::to_string(port) + " of 198.51.100.1: "),
              std::string::npos)
        << tcomcat.Stderr();
    Process unknown({Tcomcat(), "tcp-listen:tcomcat-no-such-host.invalid:" + std::to_string(port), "exec:cat"});
    EXPECT_EQ(unknown.Wait(), 1);
    EXPECT_NE(unknown.Stderr().find("cannot resolve 'tcomcat-no-such-host.invalid'"), std::string::npos)
        << unknown.Stderr();
}

struct Client {
    const char *program; // skipped when not installed
    const char *command; // %s stands for the port; the reply goes to standard output
};

// A request and its reply through a server on loopback, from each client.
TEST(ListenAddress, EachClientGetsItsReply) {
    const Client clients[] = {
        {"nc", "printf 'hello\\n' | nc -N 127.0.0.1 %s"},
        {"socat", "printf 'hello\\n' | socat - TCP:127.0.0.1:%s"},
        {"telnet", "(printf 'hello\\n'; sleep 1) | telnet 127.0.0.1 %s"},
        {"python3", "python3 -c 'import socket,sys\n"
                    "s = socket.create_connection((\"127.0.0.1\", int(sys.argv[1])))\n"
                    "s.sendall(b\"hello\\n\"); s.shutdown(socket.SHUT_WR)\n"
                    "while (b := s.recv(100)): sys.stdout.buffer.write(b)' %s"},
    };
    for (const Client &client : clients) {
        SCOPED_TRACE(client.program);
        if (Find(client.program).empty()) {
            std::cout << "[ SKIPPED  ] " << client.program << " is not installed\n";
            continue;
        }
        std::string port = std::to_string(FreePort());
        // Line by line: telnet never ends its sending side, it hangs up.
        Process tcomcat({Tcomcat(), "-v", "--once", "tcp-listen:127.0.0.1:" + port, "exec:sed -u s/hello/HELLO/"});
        ASSERT_TRUE(tcomcat.Says("bridging")) << tcomcat.Stderr();
        std::string command = client.command;
        command.replace(command.find("%s"), 2, port);
        std::string out = TempPath("client");
        Process user({"/bin/sh", "-c", command + " > " + out});
        EXPECT_EQ(user.Wait(), 0) << user.Stderr();
        EXPECT_NE(Contents(out).find("HELLO"), std::string::npos) << Contents(out);
        EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
        unlink(out.c_str());
    }
}

} // namespace
