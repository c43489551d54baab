// tcomcat console in a real terminal (tmux): what the far side sends shows
// on the screen, keys reach it as the terminal sends them (Up as ESC [ A,
// Ctrl+C as the byte 3), Enter is mapped on request, and Ctrl+] then q quits.
// Without a terminal: standard input is the input, passed on exactly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "harness_posix.h"

namespace {

using namespace harness;

class ConsoleTcp : public ::testing::Test {
protected:
    void SetUp() override {
        tmux = Find("tmux");
        if (tmux.empty())
            GTEST_SKIP() << "tmux is not installed";
        server = Listen(port);
        socketName = "tcomcat-test-" + std::to_string(getpid());
        statusFile = TempPath("status");
        unlink(statusFile.c_str());
    }
    void TearDown() override {
        if (tmux.empty())
            return;
        Tmux({"kill-server"}).Wait();
        unlink(statusFile.c_str());
        close(server);
    }
    Process Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {tmux, "-L", socketName});
        return Process(args);
    }
    void Start(const std::string &arguments) {
        std::string command = Tcomcat() + " " + arguments + "; echo status=$? > " + statusFile;
        ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "24", command}).Wait(), 0);
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "0"});
        Tmux(keys).Wait();
    }
    std::string Screen() {
        // Process drops standard output: the screen comes through a file.
        Tmux({"capture-pane", "-t", "0", ";", "save-buffer", statusFile + ".screen"}).Wait();
        std::string screen = Contents(statusFile + ".screen");
        unlink((statusFile + ".screen").c_str());
        return screen;
    }
    std::string Status() {
        std::ifstream file(statusFile);
        std::string line;
        std::getline(file, line);
        return line;
    }

    std::string tmux;
    std::string socketName;
    std::string statusFile;
    std::uint16_t port = 0;
    int server = -1;
};

TEST_F(ConsoleTcp, ShowsOutputPassesKeysAndQuitsOnTheEscape) {
    Start("console tcp:127.0.0.1:" + std::to_string(port));
    int connection = Accept(server);
    ASSERT_GE(connection, 0);
    WriteAll(connection, Text("hello from the server\n"));
    EXPECT_TRUE(Eventually([&] { return Screen().find("hello from the server") != std::string::npos; })) << Screen();

    Keys({"abc", "Enter"});
    EXPECT_EQ(Exchange(connection, {}, 4, 5s), Text("abc\r"));
    // The terminal's own bytes, not the scan codes of a PC keyboard.
    Keys({"Up", "F1", "Home"});
    EXPECT_EQ(Exchange(connection, {}, 9, 5s), Text("\x1b[A\x1bOP\x1b[1~"));
    // Ctrl+C is a key for the server, not a signal to tcomcat.
    Keys({"C-c"});
    EXPECT_EQ(Exchange(connection, {}, 1, 5s), Bytes{3});
    // Ctrl+] twice sends one Ctrl+].
    Keys({"C-]", "C-]"});
    EXPECT_EQ(Exchange(connection, {}, 1, 5s), Bytes{0x1d});

    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; })) << Status() << Screen();
    EXPECT_TRUE(ReadToEnd(connection, 5s).empty()) << "the quit keys are not sent";
    close(connection);
}

// A terminal to a device: the device gets the terminal's bytes (Up as
// ESC [ A, Enter as CR, as picocom sends them), not a PC keyboard's scan
// codes, and what the device sends shows on the screen.
TEST_F(ConsoleTcp, TerminalToADeviceSendsTheTerminalsBytes) {
    PtyPair ptys;
    if (ptys.first.empty())
        GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
    int line = OpenRaw(ptys.second);
    ASSERT_GE(line, 0);
    Start("console serial:" + ptys.first + ",9600");
    EXPECT_TRUE(Eventually([&] { return Screen().find("Ctrl+] then q") != std::string::npos; })) << Screen();
    Keys({"Up", "Down", "a", "Enter"});
    EXPECT_EQ(Exchange(line, {}, 8, 5s), Text("\x1b[A\x1b[Ba\r"));
    WriteAll(line, Text("device says hi\r\n"));
    EXPECT_TRUE(Eventually([&] { return Screen().find("device says hi") != std::string::npos; })) << Screen();
    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; })) << Status() << Screen();
    close(line);
}

// Started in the background from an interactive shell: the terminal is the
// foreground job's, so tcomcat says so and leaves it alone rather than being
// stopped by the system when it would set the terminal up.
TEST_F(ConsoleTcp, InTheBackgroundLeavesTheTerminalAlone) {
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", "160", "-y", "24", "bash --norc --noprofile -i"}).Wait(), 0);
    Keys({Tcomcat() + " console exec:cat & wait $!; echo status=$? > " + statusFile, "Enter"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=1"; })) << Status() << Screen();
    EXPECT_NE(Screen().find("tcomcat runs in the background"), std::string::npos) << Screen();
}

// A program that reads nothing, and more pasted than its input and the
// bridge can hold: the escape typed after the paste still quits.
TEST_F(ConsoleTcp, QuitsWhileTheFarSideTakesNothing) {
    Start("console 'exec:sleep 60'");
    ASSERT_TRUE(Eventually([&] { return Screen().find("Ctrl+] then q") != std::string::npos; })) << Screen();
    std::string paste = statusFile + ".paste";
    std::ofstream(paste) << std::string(300000, 'x');
    EXPECT_EQ(Tmux({"load-buffer", paste, ";", "paste-buffer", "-t", "0"}).Wait(), 0);
    unlink(paste.c_str());
    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; }, 20s)) << Status() << Screen();
}

// The README's example: a program in the terminal. Enter reaches it as LF,
// which is what it reads lines by.
TEST_F(ConsoleTcp, RunsAProgramWhoseLinesEndInLf) {
    Start("console 'exec:bc -l'");
    // Keys typed before tcomcat has the terminal would go through its line
    // discipline, which turns CR into LF by itself.
    ASSERT_TRUE(Eventually([&] { return Screen().find("Ctrl+] then q") != std::string::npos; })) << Screen();
    Keys({"2+3", "Enter"});
    EXPECT_TRUE(Eventually([&] { return Screen().find("\n5\n") != std::string::npos; })) << Screen();
    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return !Status().empty(); })) << Screen();
}

// A modem or a device that echoes nothing: --enter crlf sends CR LF, --echo
// shows the typing, and the terminal's settings come back afterwards.
TEST_F(ConsoleTcp, MapsEnterEchoesAndRestoresTheTerminal) {
    std::string status = statusFile + ".stty";
    unlink(status.c_str());
    std::string command = "stty -g > " + status + ".before; " + Tcomcat() +
                          " --enter crlf --echo console tcp:127.0.0.1:" + std::to_string(port) + "; s=$?; stty -g > " +
                          status + ".after; echo status=$s > " + statusFile;
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "24", command}).Wait(), 0);
    int connection = Accept(server);
    ASSERT_GE(connection, 0);
    Keys({"ATI", "Enter"});
    EXPECT_EQ(Exchange(connection, {}, 5, 5s), Text("ATI\r\n"));
    EXPECT_TRUE(Eventually([&] { return Screen().find("ATI") != std::string::npos; })) << Screen();
    Keys({"C-]", "q"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; })) << Status() << Screen();
    std::ifstream before(status + ".before");
    std::ifstream after(status + ".after");
    std::string was;
    std::string is;
    std::getline(before, was);
    std::getline(after, is);
    EXPECT_FALSE(was.empty());
    EXPECT_EQ(is, was);
    unlink((status + ".before").c_str());
    unlink((status + ".after").c_str());
    close(connection);
}

// Standard input that is not a terminal: its bytes go exactly as they are
// (the escape and CR among them), and its end ends the console.
TEST(ConsoleInput, PipedInputIsSentExactly) {
    std::uint16_t port = 0;
    int server = Listen(port);
    Process tcomcat({"/bin/sh", "-c",
                     "printf 'a\\035qb\\r\\000z' | " + Tcomcat() + " console tcp:127.0.0.1:" + std::to_string(port)});
    int connection = Accept(server);
    ASSERT_GE(connection, 0) << tcomcat.Stderr();
    EXPECT_EQ(ReadToEnd(connection), (Bytes{'a', 0x1d, 'q', 'b', '\r', 0, 'z'}));
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    EXPECT_EQ(tcomcat.Stderr().find("Ctrl+]"), std::string::npos) << "no escape without a terminal";
    close(connection);
    close(server);
}

// The end of piped input is the end of what is sent, not of what is shown:
// the program's answer still comes out, as the README's example has it.
TEST(ConsoleInput, PipedInputGetsTheProgramsAnswer) {
    std::string out = TempPath("answer");
    Process tcomcat({"/bin/sh", "-c", "printf '2+3\\n' | " + Tcomcat() + " console 'exec:bc -l' > " + out});
    EXPECT_EQ(tcomcat.Wait(), 0) << tcomcat.Stderr();
    EXPECT_EQ(Contents(out), "5\n");
    unlink(out.c_str());
}

// Whoever reads the console's output goes (`| head`) while its input stays
// open: the console is gone, and tcomcat ends rather than writing on.
TEST(ConsoleInput, OutputWhoseReaderWentEndsTheConsole) {
    std::string fifo = TempPath("input");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading too, so that the open does not wait for a reader.
    int input = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(input, 0);
    Process pipeline({"/bin/sh", "-c", Tcomcat() + " console exec:yes < " + fifo + " | head -c 10 > /dev/null"});
    EXPECT_EQ(pipeline.Wait(), 0) << pipeline.Stderr();
    close(input);
    unlink(fifo.c_str());
}

// No terminal and no input: one clear line, not a wait for keys that never come.
TEST(ConsoleInput, NoTerminalAtAllIsAClearError) {
    std::string setsid = Find("setsid");
    if (setsid.empty())
        GTEST_SKIP() << "setsid is not installed";
    Process tcomcat({setsid, "-w", "/bin/sh", "-c", "exec " + Tcomcat() + " console exec:cat 0<&-"});
    EXPECT_EQ(tcomcat.Wait(), 1);
    EXPECT_NE(tcomcat.Stderr().find("console: standard input is closed and there is no terminal"), std::string::npos)
        << tcomcat.Stderr();
}

// The far end of a serial line in picocom, as a user at a terminal has it:
// tcomcat puts a program on the line, and what picocom types there comes
// back on its screen.
TEST_F(ConsoleTcp, PicocomOnTheFarEndOfALineReachesAProgram) {
    std::string picocom = Find("picocom");
    if (picocom.empty())
        GTEST_SKIP() << "picocom is not installed";
    PtyPair ptys;
    if (ptys.first.empty())
        GTEST_SKIP() << "socat is not installed, or gave no pseudo-terminals";
    Process tcomcat({Tcomcat(), "-v", "serial:" + ptys.first + ",9600", "exec:sed -u s/ping/pong/"});
    ASSERT_TRUE(tcomcat.Says("bridging")) << tcomcat.Stderr();
    std::string command = picocom + " -b 9600 --omap crlf " + ptys.second + "; echo status=$? > " + statusFile;
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "24", command}).Wait(), 0);
    // Keys typed before picocom has the terminal would go to the shell's.
    ASSERT_TRUE(Eventually([&] { return Screen().find("Terminal ready") != std::string::npos; })) << Screen();
    Keys({"ping", "Enter"});
    EXPECT_TRUE(Eventually([&] { return Screen().find("pong") != std::string::npos; })) << Screen();
    Keys({"C-a", "C-x"});
    EXPECT_TRUE(Eventually([&] { return Status() == "status=0"; })) << Status() << Screen();
}

} // namespace
