/*
 * Starts programs with their standard error caught in a temporary file, and opens the sockets and
 * pseudo-terminals through which a test talks to them. Process is the base: OutputOf runs a shell
 * and PtyPair runs socat through it, and both take their results from its error file. Byte traffic
 * goes through Exchange, which sends with WriteAll on a second thread while it reads. Waiting is
 * done by polling against a time limit, with Eventually or WaitReadable. Failures come back as -1,
 * an empty string or fewer bytes than asked for, so the test has to check what it got.
 */
#include "harness_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/handles.h"
#include "support/child.h"
#include "support/ports_target.h"

namespace harness {

std::string TempPath(const std::string &what) {
    // The process id separates test programs that run at once and the counter separates calls
    // within one, as in /tmp/tcomcat-test-812-0-stderr and then
    // /tmp/tcomcat-test-812-1-background.
    static int counter = 0;
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tcomcat-test-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + "-" + what;
}

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point end) {
    for (;;) {
        // Worked out anew on each pass, so a poll cut short by a signal does not start the full
        // wait again. Less than a whole millisecond left counts as none.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{fd, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(left.count()));
        // A hang-up or an error also makes poll return above zero; the read that follows then
        // reports it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state follows the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    std::size_t close = line.rfind(')');
    // In "42 (a) b) S 1" the last parenthesis is the one before " S", so the state letter stands
    // two places after it. Z marks a zombie, which has ended though its id still exists.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

Process::Process(std::vector<std::string> argv) : errPath_(TempPath("stderr")) {
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // When one of the three cannot be opened nothing is started and pid_ stays -1, which Running
    // and Wait take as a process that is not there.
    if (in >= 0 && out >= 0 && err >= 0) {
        support::Child child =
            support::Start(argv[0], {argv.begin() + 1, argv.end()},
                           {platform::HandleOf(in), platform::HandleOf(out), platform::HandleOf(err)});
        pid_ = static_cast<pid_t>(child.id);
    }
    for (int fd : {in, out, err})
        if (fd >= 0)
            close(fd);
}

Process::~Process() {
    // Killed and reaped before its error file is removed, so no child outlives the test as a
    // zombie.
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5s);
    }
    unlink(errPath_.c_str());
}

bool Process::Running() {
    if (pid_ < 0 || status_ >= 0)
        return false;
    int status;
    // This reaps the child, which can be done only once; the status is kept in status_ so that
    // later calls do not wait on an id the system may have given away. A child killed by SIGKILL,
    // signal 9, is recorded as 128 + 9 = 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int Process::Wait(std::chrono::milliseconds limit) {
    if (!Eventually([this] { return !Running(); }, limit)) {
        kill(pid_, SIGKILL);
        // The second wait reaps the killed child. The caller still gets -1, which tells a timeout
        // from an exit status.
        Eventually([this] { return !Running(); }, 5s);
        return -1;
    }
    return status_;
}

std::string Process::Stderr() const { return Contents(errPath_); }

bool Process::Says(const std::string &text, std::chrono::milliseconds limit) const {
    return Eventually([&] { return Stderr().find(text) != std::string::npos; }, limit);
}

Background::Background() : idFile_(TempPath("background")) {}

Background::~Background() {
    // Once it has ended its id may be another process's.
    if (!ended_ && Id(0ms) > 0 && Alive(id_))
        kill(id_, SIGKILL);
    unlink(idFile_.c_str());
}

std::string Background::Command() const { return "sleep 60 & echo $! > " + idFile_; }

pid_t Background::Id(std::chrono::milliseconds limit) {
    // The file may not exist yet or may still be empty, so it is opened afresh on each try until a
    // positive number can be read from it.
    if (id_ == 0)
        Eventually([&] { return (std::ifstream(idFile_) >> id_) && id_ > 0; }, limit);
    return id_;
}

bool Background::Ends(std::chrono::milliseconds limit) {
    // An id that never came gives false, the same as a process that is still running.
    ended_ = Id() > 0 && Eventually([&] { return !Alive(id_); }, limit);
    return ended_;
}

std::string Tcomcat() { return TCOMCAT_PATH; }

std::string Find(const char *program) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Descriptor 3 keeps the way to the error file while descriptor 2 is turned to the null device.
// The redirection at the end binds to the last command in the text, so a pipeline gives the output
// of its final stage.
std::string OutputOf(const std::string &command, std::chrono::milliseconds limit) {
    // The command's output goes to the shell's standard error, the one
    // stream the harness keeps; its own errors go nowhere.
    Process shell({"sh", "-c", "exec 3>&2 2>/dev/null; " + command + " >&3"});
    shell.Wait(limit);
    return shell.Stderr();
}

int Listen(std::uint16_t &port) {
    unsigned short number = 0;
    const int fd = static_cast<int>(support::BoundSocket(number));
    if (fd >= 0)
        listen(fd, 4);
    port = number;
    return fd;
}

int Connect(std::uint16_t port, std::chrono::milliseconds limit) {
    int connected = -1;
    Eventually(
        [&] {
            // Each try takes a new socket, because the state of one whose connect failed is
            // unspecified.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = Loopback(port);
            if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                connected = fd;
                return true;
            }
            close(fd);
            return false;
        },
        limit);
    return connected;
}

int Accept(int listening, std::chrono::milliseconds limit) {
    // A listening socket becomes readable when a connection is waiting, so the accept below has
    // one to take.
    if (!WaitReadable(listening, std::chrono::steady_clock::now() + limit))
        return -1;
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

void WriteAll(int fd, const Bytes &bytes, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd watch{fd, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > end)
            return;
        // Waits in steps of 100 ms, so the deadline above is looked at again while the peer takes
        // nothing.
        if (poll(&watch, 1, 100) <= 0)
            continue;
        // MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the whole
        // test program. Terminals are not sockets and refuse send with ENOTSOCK, so for them the
        // same bytes go through write.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

Bytes Exchange(int fd, const Bytes &out, std::size_t expected, std::chrono::milliseconds limit) {
    // Sending on its own thread keeps a large exchange from stalling with both sides blocked on
    // full buffers, each waiting for the other to read.
    std::thread sender([fd, &out, limit] { WriteAll(fd, out, limit); });
    Bytes in;
    auto end = std::chrono::steady_clock::now() + limit;
    unsigned char buffer[65536];
    while (in.size() < expected && WaitReadable(fd, end)) {
        // A read takes whatever is there up to the buffer's size, so the result can be longer than
        // `expected`.
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
        if (n > 0)
            in.insert(in.end(), buffer, buffer + n);
    }
    // The thread holds a reference to `out`, so it must end before this returns, even when reading
    // stopped early.
    sender.join();
    return in;
}

// A count that is never reached leaves the end of the stream, an error or the limit to stop the
// reading.
Bytes ReadToEnd(int fd, std::chrono::milliseconds limit) { return Exchange(fd, {}, SIZE_MAX, limit); }

PtyPair::PtyPair() {
    std::string socat = Find("socat");
    if (socat.empty())
        return;
    // With -d given twice socat logs the device names it was given, which is the only place to
    // learn them.
    socat_ = new Process({socat, "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
    std::regex pty("PTY is (/dev/pts/[0-9]+)");
    Eventually([&] {
        std::string log = socat_->Stderr();
        std::vector<std::string> found;
        for (std::sregex_iterator i(log.begin(), log.end(), pty), e; i != e; ++i)
            found.push_back((*i)[1]);
        // socat relays only once it says so, after naming both.
        if (found.size() < 2 || log.find("starting data transfer loop") == std::string::npos)
            return false;
        // Set only once the relay runs, so a test that finds `first` empty knows the pair cannot
        // be used.
        first = found[0];
        second = found[1];
        return true;
    });
}

PtyPair::~PtyPair() { Close(); }

// Deleting the Process kills socat, which closes both pseudo-terminals. The null pointer lets the
// destructor call this again after a test already has.
void PtyPair::Close() {
    delete socat_;
    socat_ = nullptr;
}

int OpenRaw(const std::string &device) {
    // O_NOCTTY keeps the device from becoming the test's controlling terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios settings;
    tcgetattr(fd, &settings);
    // Raw mode turns off echo, line editing and character translation, any of which would change
    // the bytes a test compares.
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

} // namespace harness
