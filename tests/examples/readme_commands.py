#!/usr/bin/python3
"""Runs the README's shell and CMake examples as it writes them.

Every command line of a README sh block (less its comment) and the CMake
block has an entry in COMMANDS below, with what runs it: the command itself,
in a scratch home with the build tree where the README's paths point; or,
for a template, the same command with a pseudo-terminal for /dev/ttyUSB0, a
free loopback port for 7000 and 127.0.0.1 for thathost, and a terminal of
its own where it reads keys. A few are run elsewhere, and their entries say
where. A README command without an entry, or an entry the README no longer
has, fails the test: a new example must be run, or say why it is not.

  readme_commands.py native SOURCE_DIR BUILD_DIR   the native examples
  readme_commands.py win32 SOURCE_DIR BUILD_DIR    the Windows ones (MinGW build, Wine)
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty

LIMIT = 60  # seconds any one wait may take, on a loaded machine too


class Skip(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_for(fd, want, limit=LIMIT):
    """Reads fd until `want` (bytes) has come; what came, or fails."""
    got = b""
    deadline = time.monotonic() + limit
    while want not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"waited for {want!r}, got {got!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"ended before {want!r}, got {got!r}")
            got += chunk
    return got


def finish(process, status=0, limit=LIMIT):
    try:
        code = process.wait(limit)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError(f"{process.args!r} did not end")
    if code != status:
        raise AssertionError(f"{process.args!r} exited {code}, not {status}")


class Device:
    """A pseudo-terminal standing in for /dev/ttyUSB0: the command opens the
    slave by its name, the test plays the device on the master."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        self.name = os.ttyname(self.slave)

    def speed(self):
        return termios.tcgetattr(self.slave)[4]


class Terminal:
    """A command run on a pseudo-terminal of its own, as its controlling
    terminal: the test types at it and reads its screen."""

    def __init__(self, run, command):
        self.master, slave = pty.openpty()
        # No echo of the terminal's own: what it shows is what the command wrote.
        tty.setraw(slave)
        self.process = subprocess.Popen(
            command, shell=True, stdin=slave, stdout=slave, stderr=slave, env=run.env, cwd=run.home,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        run.started.append(self.process)
        os.close(slave)

    def type(self, keys):
        os.write(self.master, keys)

    def shows(self, text):
        return read_for(self.master, text)

    def quit(self, keys=b"\x1dq", status=0):
        self.type(keys)
        finish(self.process, status)


class Server:
    """A loopback TCP server standing in for the far side of tcp:HOST:7000."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.peer = None

    def client(self):
        self.listener.settimeout(LIMIT)
        self.peer, _ = self.listener.accept()
        return self.peer.fileno()


def converse(terminal, far, keys, answer, shown=None):
    """Keys typed at the terminal reach the far side (a descriptor), and the
    far side's answer shows on the terminal."""
    terminal.type(keys)
    read_for(far, keys)
    os.write(far, answer)
    terminal.shows(shown or answer)


def terminal_and_server(run, command):
    """The command on a terminal of its own, as the client of a server of
    ours: the terminal, and the server once the command has connected."""
    server = Server()
    terminal = Terminal(run, template(command, port=server.port))
    server.client()
    return terminal, server


def connect(port):
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Run:
    def __init__(self, source, build, work):
        self.source, self.build, self.work = source, build, work
        self.home = os.path.join(work, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home)
        self.env["PATH"] = os.path.join(build, "tools", "tcomcat") + os.pathsep + self.env["PATH"]
        self.started = []

    def sh(self, command, cwd=None, env=None, status=0):
        done = subprocess.run(command, shell=True, cwd=cwd or self.home, env=env or self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if done.returncode != status:
            raise AssertionError(f"{command!r} exited {done.returncode}:\n{done.stdout.decode(errors='replace')}")
        return done.stdout

    def start(self, command):
        # Its output goes to a file, which never fills as a pipe nobody reads would.
        with open(os.path.join(self.work, f"output-{len(self.started)}"), "wb") as output:
            process = subprocess.Popen(command, shell=True, cwd=self.home, env=self.env, start_new_session=True,
                                       stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        self.started.append(process)
        return process

    def stop_all(self):
        for process in self.started:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.started = []


def template(command, device=None, port=None):
    """The README's command with this machine's stand-ins."""
    if device is not None:
        command = command.replace("/dev/ttyUSB0", device)
    if port is not None:
        command = command.replace("7000", str(port))
    return command.replace("thathost", "127.0.0.1")


# ---- Build, install and link ------------------------------------------------------

def installed(run):
    """The README's install into ~/tcom, from the build under test."""
    if os.path.isdir(os.path.join(run.home, "tcom")):
        return
    release_build(run)
    run.sh("cmake --install build/release --prefix ~/tcom")
    run.sh("~/tcom/bin/tcomcat --version")
    shutil.copy(os.path.join(run.source, "tools", "examples", "serial_hello.cpp"), os.path.join(run.home, "app.cpp"))


def run_install(run, command):
    installed(run)


def run_app(run, env=None):
    # The serial example, with no such device: it links, loads and says 1.
    run.sh("./app /dev/tcom-none", env=env, status=1)


def run_one_line(run, command):
    installed(run)
    run.sh(command)
    run_app(run)


def run_pkg_config(run, command):
    installed(run)
    lib = os.path.join(run.home, "tcom", "lib")
    env = dict(run.env, PKG_CONFIG_PATH=os.path.join(lib, "pkgconfig"), LD_LIBRARY_PATH=lib)
    run.sh(command, env=env)
    run_app(run, env)


def run_cmake_consumer(run, text):
    installed(run)
    app = os.path.join(run.home, "cmake-app")
    os.makedirs(app)
    with open(os.path.join(app, "CMakeLists.txt"), "w") as f:
        f.write(text)
    shutil.copy(os.path.join(run.home, "app.cpp"), app)
    run.sh("cmake -S . -B build -DCMAKE_PREFIX_PATH=~/tcom && cmake --build build", cwd=app)
    run.sh("build/app /dev/tcom-none", cwd=app, status=1)


# ---- For Windows ------------------------------------------------------------------

def windows_installed(run):
    prefix = os.path.join(run.work, "tcom-win32")
    if not os.path.isdir(prefix):
        os.makedirs(os.path.join(run.home, "build"))
        os.symlink(run.build, os.path.join(run.home, "build", "win32"))
        run.sh(windows(run, "cmake --install build/win32 --prefix /tmp/tcom-win32"))
        shutil.copy(os.path.join(run.source, "tools", "examples", "serial_hello.cpp"),
                    os.path.join(run.home, "app.cpp"))
    return prefix


def windows(run, command):
    return command.replace("/tmp/tcom-win32", os.path.join(run.work, "tcom-win32"))


def run_windows_install(run, command):
    windows_installed(run)


def run_windows_compiler(run, command):
    windows_installed(run)
    run.sh(windows(run, command))
    imports = run.sh("i686-w64-mingw32-objdump -p app.exe").decode()
    dlls = sorted(set(name.lower() for name in re.findall(r"DLL Name: (\S+)", imports)))
    if dlls != ["kernel32.dll", "msvcrt.dll", "tcom.dll"]:
        raise AssertionError(f"app.exe imports {dlls}")


def run_windows_cmake(run, command):
    windows_installed(run)
    cmake_text = next(text for kind, text in blocks(run.source) if kind == "cmake")
    with open(os.path.join(run.home, "CMakeLists.txt"), "w") as f:
        f.write(cmake_text)
    run.sh(windows(run, command))
    run.sh("cmake --build build-win32 && test -f build-win32/app.exe")


def run_wine(run, command):
    if shutil.which("wine") is None:
        raise Skip("no Wine")
    run_windows_compiler(run, WINDOWS_COMPILER)
    # The serial example under Wine, on a name no COM port has: it loads tcom.dll
    # and says 1.
    run.sh(windows(run, command) + " COM200 </dev/null", status=1)


# ---- tcomcat ------------------------------------------------------------------------

def share_line(run, command):
    """A serial line on a TCP port: a client's bytes reach the device, the
    device's reach the client."""
    device = Device()
    port = free_port()
    if "/dev/serial/by-id/" in command:
        # A name longer than 15 characters, as the by-id names are.
        long_name = os.path.join(run.work, "serial", "by-id", "usb-FTDI_FT232R_USB_UART_A10K3S2Q-if00-port0")
        os.makedirs(os.path.dirname(long_name), exist_ok=True)
        os.symlink(device.name, long_name)
        command = command.replace("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3S2Q-if00-port0", long_name)
    run.start(template(command, device.name, port))
    client = connect(port)
    client.sendall(b"to the line")
    read_for(device.master, b"to the line")
    os.write(device.master, b"from the line")
    read_for(client.fileno(), b"from the line")
    client.close()
    run.stop_all()


SORT_SERVICE = "tcomcat -v tcp-listen:7000 'exec:sort -u'"
SORT_CLIENT = "printf 'b\\na\\nb\\n' | nc -N thathost 7000"


def run_sort_service(run, command):
    """The README's program service and its client, run together whichever of
    the two lines is asked for: the client's end of input reaches sort, and
    sort's answer comes back before the connection closes."""
    port = free_port()
    run.start(template(SORT_SERVICE, port=port))
    deadline = time.monotonic() + LIMIT
    while True:
        # Until the server listens, nc fails to connect.
        client = subprocess.run(template(SORT_CLIENT, port=port), shell=True, cwd=run.home, env=run.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=LIMIT)
        answer = client.stdout
        if client.returncode == 0 or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    if answer != b"a\nb\n":
        raise AssertionError(f"the client read {answer!r}")
    run.stop_all()


def run_rfc2217(run, command):
    try:
        import serial
    except ImportError:
        raise Skip("pyserial is not installed (Debian: python3-serial)")
    device = Device()
    port = free_port()
    run.start(template(command, device.name, port))
    time.sleep(0.2)
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            line = serial.serial_for_url(f"rfc2217://127.0.0.1:{port}", baudrate=115200, timeout=LIMIT)
            break
        except serial.SerialException:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    if device.speed() != termios.B115200:
        raise AssertionError("the client's 115200 did not reach the line")
    line.write(b"typed")
    read_for(device.master, b"typed")
    line.close()
    run.stop_all()


def run_miniterm(run, command):
    # What miniterm does at its start: the same client as the line above.
    run_rfc2217(run, "tcomcat -v tcp-listen:7000,rfc2217 serial:/dev/ttyUSB0,9600")


def run_rfc2217_console(run, command):
    """tcomcat as the client of the README's rfc2217 server: keys reach the line."""
    device = Device()
    port = free_port()
    run.start(template("tcomcat -v tcp-listen:7000,rfc2217 serial:/dev/ttyUSB0,115200", device.name, port))
    connect(port).close()  # the server is up
    terminal = Terminal(run, template(command, port=port))
    converse(terminal, device.master, b"k", b"shown")
    terminal.quit()
    run.stop_all()


def run_console_to_line(run, command):
    """The terminal end of a shared line: keys go to the far side."""
    terminal, server = terminal_and_server(run, command)
    converse(terminal, server.peer.fileno(), b"k", b"shown")
    terminal.quit()


def run_console_to_device(run, command):
    device = Device()
    terminal = Terminal(run, template(command, device.name))
    time.sleep(0.3)
    converse(terminal, device.master, b"at\r", b"OK\r\n", shown=b"OK")
    terminal.quit()
    if device.speed() == termios.B115200:
        raise AssertionError("the line's own speed was not put back")


def run_console_to_program(run, command):
    if shutil.which("bc") is None:
        raise Skip("no bc here")
    terminal = Terminal(run, command)
    time.sleep(0.3)
    terminal.type(b"2+3\r")
    terminal.shows(b"5")
    terminal.quit()


def run_console_crlf_echo(run, command):
    terminal, server = terminal_and_server(run, command)
    terminal.type(b"hi\r")
    read_for(server.peer.fileno(), b"hi\r\n")
    terminal.shows(b"hi")
    terminal.quit()


def run_console_pipe(run, command):
    server = Server()
    process = run.start(template(command, port=server.port))
    peer = server.client()
    read_for(peer, b"hello\r")
    server.peer.close()
    finish(process)


# ---- The console port ---------------------------------------------------------------

def release_build(run):
    """The README's build/release: the build under test."""
    os.makedirs(os.path.join(run.home, "build"), exist_ok=True)
    link = os.path.join(run.home, "build", "release")
    if not os.path.exists(link):
        os.symlink(run.build, link)


def run_build_keys(run, command):
    release_build(run)
    run.sh(command)


def run_keys(run, command):
    release_build(run)
    terminal = Terminal(run, command)
    terminal.shows(b"q quits")
    terminal.type(b"\x1b[A")
    terminal.shows(b"key 0 72 Up")
    terminal.type(b"q")
    terminal.shows(b"key 113 'q'")
    finish(terminal.process)


# ---- The echo example -------------------------------------------------------------

def run_echo_example(run, command):
    """The three terminals of the echo example, in order."""
    pair = subprocess.Popen("socat -d -d pty,raw,echo=0 pty,raw,echo=0", shell=True, stderr=subprocess.PIPE,
                            start_new_session=True)
    run.started.append(pair)
    names = []
    while len(names) < 2:
        line = pair.stderr.readline().decode()
        if not line:
            raise AssertionError("socat printed no pseudo-terminal names")
        names += re.findall(r"PTY is (\S+)", line)
    echo = run.start(os.path.join(run.source, "scripts", "example") + " " + names[0])
    terminal = Terminal(run, f"socat -,raw,echo=0,escape=0x1d {names[1]}")
    # The example builds first: what is typed comes back once it runs.
    deadline = time.monotonic() + 300
    while True:
        terminal.type(b"x")
        try:
            read_for(terminal.master, b"x", limit=1)
            break
        except AssertionError:
            if time.monotonic() > deadline or echo.poll() is not None:
                raise AssertionError("the echo example never answered")
    terminal.type(b"typed")
    terminal.shows(b"typed")
    terminal.quit(b"\x1d")
    run.stop_all()


# ---- The service --------------------------------------------------------------------

def run_service(run, command):
    """What the unit runs, from the example settings file: the shared line."""
    settings = {}
    with open(os.path.join(run.source, "dist", "serial-over-tcp.conf")) as f:
        for line in f:
            match = re.match(r"^(\w+)=(.*)$", line.strip())
            if match:
                settings[match.group(1)] = match.group(2)
    share_line(run, f"tcomcat {settings['TCOMCAT_OPTIONS']} {settings['TCOMCAT_A']} {settings['TCOMCAT_B']}")


# ---- The two commands -----------------------------------------------------------------

def run_demo(run, command):
    port = free_port()
    run.start(f"{os.path.join(run.source, command)} {port}")
    client = connect(port)  # after its build
    client.sendall(b"abc\r")
    read_for(client.fileno(), b"ABC\n")
    client.close()
    run.stop_all()


def elsewhere(reason):
    def skip(run, command):
        raise Skip(reason)
    return skip


WINDOWS_COMPILER = ("i686-w64-mingw32-g++-posix -std=c++20 -static -I /tmp/tcom-win32/include app.cpp "
                    "/tmp/tcom-win32/lib/libtcom.dll.a -o app.exe")
CI_RELEASE = elsewhere("scripts/test's release stage configures and builds the same")
CI_WIN32 = elsewhere("scripts/test's Windows stage configures and builds the same")
SERVICE = "the unit needs systemd and root: tests/packaging/deb_test.sh checks it; its settings file runs here"

# README command (its comment left out) -> what runs it, and the target it runs on.
COMMANDS = {
    "scripts/demo": (run_demo, "native"),
    "scripts/test": (elsewhere("it is what CI runs"), "native"),
    "cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release": (CI_RELEASE, "native"),
    "cmake --build build/release -j": (CI_RELEASE, "native"),
    "cmake --install build/release --prefix ~/tcom": (run_install, "native"),
    "g++ -std=c++20 app.cpp $(pkg-config --cflags --libs tcom) -o app": (run_pkg_config, "native"),
    "g++ -std=c++20 -I ~/tcom/include app.cpp -L ~/tcom/lib -ltcom -Wl,-rpath,$HOME/tcom/lib -o app":
        (run_one_line, "native"),
    "cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release":
        (CI_WIN32, "win32"),
    "cmake --build build/win32 -j": (CI_WIN32, "win32"),
    "cmake --install build/win32 --prefix /tmp/tcom-win32": (run_windows_install, "win32"),
    WINDOWS_COMPILER: (run_windows_compiler, "win32"),
    "cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=/tmp/tcom-win32/cmake/mingw-i686.cmake "
    "-DCMAKE_PREFIX_PATH=/tmp/tcom-win32": (run_windows_cmake, "win32"),
    "cmake --build build-win32": (elsewhere("runs with the line above, which configures what it builds"), "win32"),
    "cp /tmp/tcom-win32/bin/tcom.dll . && wine app.exe": (run_wine, "win32"),
    "sudo apt install ./build/packages/*.deb":
        (elsewhere("tests/packaging/deb_test.sh installs the same packages"), "native"),
    "sudo mkdir -p /etc/tcomcat": (elsewhere(SERVICE), "native"),
    "sudo cp /usr/share/doc/tcomcat/examples/serial-over-tcp.conf /etc/tcomcat/ttyUSB0.conf":
        (elsewhere(SERVICE), "native"),
    "sudo systemctl enable --now tcomcat@ttyUSB0": (run_service, "native"),
    "journalctl -u tcomcat@ttyUSB0": (elsewhere(SERVICE), "native"),
    SORT_SERVICE: (run_sort_service, "native"),
    SORT_CLIENT: (run_sort_service, "native"),
    "tcomcat -v tcp-listen:7000 serial:/dev/ttyUSB0,9600,8N1": (share_line, "native"),
    "tcomcat -v tcp-listen:7000 serial:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3S2Q-if00-port0,9600,8N1,rtscts":
        (share_line, "native"),
    "tcomcat console tcp:thathost:7000": (run_console_to_line, "native"),
    "tcomcat -v tcp-listen:127.0.0.1:7000 serial:/dev/ttyUSB0,9600": (share_line, "native"),
    "tcomcat -v tcp-listen:7000,rfc2217 serial:/dev/ttyUSB0,9600": (run_rfc2217, "native"),
    "python3 -m serial.tools.miniterm rfc2217://thathost:7000 115200": (run_miniterm, "native"),
    "tcomcat console tcp:thathost:7000,rfc2217,9600,7E1": (run_rfc2217_console, "native"),
    "tcomcat console serial:/dev/ttyUSB0,115200": (run_console_to_device, "native"),
    "tcomcat console 'exec:bc -l'": (run_console_to_program, "native"),
    "tcomcat --enter crlf --echo console tcp:127.0.0.1:7000": (run_console_crlf_echo, "native"),
    "printf 'hello\\r' | tcomcat console tcp:127.0.0.1:7000": (run_console_pipe, "native"),
    "cmake --build build/release --target tcom_keys": (run_build_keys, "native"),
    "build/release/tools/examples/tcom-keys": (run_keys, "native"),
    "socat -d -d pty,raw,echo=0 pty,raw,echo=0": (run_echo_example, "native"),
    "scripts/example /dev/pts/3": (elsewhere("the line above runs the example's three terminals"), "native"),
    "socat -,raw,echo=0,escape=0x1d /dev/pts/4":
        (elsewhere("the first line of its block runs the example's three terminals"), "native"),
}


def blocks(source):
    """(kind, text) of every sh and cmake block of the README."""
    with open(os.path.join(source, "README.md")) as f:
        text = f.read()
    return re.findall(r"^```(sh|cmake)\n(.*?)^```$", text, re.S | re.M)


def commands(source):
    found = []
    for kind, text in blocks(source):
        if kind == "cmake":
            found.append(("cmake", text))
            continue
        for line in text.splitlines():
            command = re.sub(r"\s+#\s.*$", "", line).strip()
            if command:
                found.append(("sh", command))
    return found


def main():
    target, source, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    found = commands(source)
    problems = []
    if target == "native":
        readme = {command for kind, command in found if kind == "sh"}
        problems += [f"README command no test runs (give it an entry in {__file__}): {c}"
                     for c in sorted(readme - COMMANDS.keys())]
        problems += [f"entry for a command the README no longer has: {c}" for c in sorted(COMMANDS.keys() - readme)]
    ran, skipped = 0, []
    for kind, command in found:
        if kind == "cmake":
            runner, on = run_cmake_consumer, "native"
        elif command in COMMANDS:
            runner, on = COMMANDS[command]
        else:
            continue
        if on != target:
            continue
        work = tempfile.mkdtemp(prefix="tcom-readme-")
        run = Run(source, build, work)
        try:
            runner(run, command)
            ran += 1
        except Skip as reason:
            skipped.append(f"{command.splitlines()[0]}: {reason}")
        except Exception as fault:  # every failure is reported, and the rest still run
            problems.append(f"{command.splitlines()[0]}: {fault}")
        finally:
            run.stop_all()
            shutil.rmtree(work, ignore_errors=True)
    for line in skipped:
        print(f"not run here: {line}")
    for line in problems:
        print(f"FAILED: {line}", file=sys.stderr)
    print(f"README {target} commands: {ran} run, {len(skipped)} run elsewhere or skipped, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
