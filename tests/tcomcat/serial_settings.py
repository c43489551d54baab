"""tcomcat's serial endpoint sets the line it is asked to, and puts it back.

Usage: serial_settings.py PORT DEVICE FAR SERIAL TCOMCAT...

The arguments are those of rfc2217_pyserial.py: DEVICE and FAR are the two
ends of a pseudo-terminal pair, the command TCOMCAT... opens DEVICE as
serial:SERIAL (under Wine, the COM port Wine has on it) and bridges it to a
TCP server of ours on PORT. The settings are read through a descriptor
opened before tcomcat opens the device. Exits 0 when all holds.
"""

import os
import socket
import subprocess
import sys
import termios
import tty

port, device, far_name, serial_name = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
tcomcat = sys.argv[5:]
# Wine reads RTS handshaking back as off, whatever termios holds: its serial
# driver answers only the CTS half of rtscts.
UNTAKEN_UNDER_WINE = {",19200,8N1,rtscts": "flow control rtscts (it keeps rtscts out, none in)"}


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def flags(fd):
    iflag, _, cflag, _, _, ospeed, _ = termios.tcgetattr(fd)
    return {
        "speed": ospeed,
        "crtscts": bool(cflag & termios.CRTSCTS),
        "cstopb": bool(cflag & termios.CSTOPB),
        "ixon": bool(iflag & termios.IXON),
        "ixoff": bool(iflag & termios.IXOFF),
    }


# Each setting, and what the line must hold while tcomcat has it.
CASES = [
    (",9600", {"speed": termios.B9600, "crtscts": False, "ixon": False, "ixoff": False}),
    (",19200,8N1,rtscts", {"speed": termios.B19200, "crtscts": True, "ixon": False, "ixoff": False}),
    (",9600,8N2,xonxoff", {"cstopb": True, "crtscts": False, "ixon": True, "ixoff": True}),
]

held = os.open(device, os.O_RDWR | os.O_NOCTTY)
far = os.open(far_name, os.O_RDWR | os.O_NOCTTY)
tty.setraw(far)
found = flags(held)
server = socket.create_server(("127.0.0.1", port))
server.settimeout(30)
for settings, expected in CASES + [(",9600,7E1", None)]:
    run = subprocess.Popen(tcomcat + [f"serial:{serial_name}{settings}", f"tcp:127.0.0.1:{port}"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    client, _ = server.accept()
    client.settimeout(20)
    now = flags(held)
    for name, value in (expected or {}).items():
        check(now[name] == value, f"{settings}: {name} is {now[name]}, not {value}")
    # Bytes pass both ways with the line so set.
    os.write(far, b"from the line")
    got = b""
    while len(got) < 13:
        got += client.recv(100)
    check(got == b"from the line", f"{settings}: the server got {got!r}")
    client.close()
    _, err = run.communicate(timeout=30)
    err = err.decode(errors="replace")
    check(run.returncode == 0, f"{settings}: exit status {run.returncode}: {err}")
    if expected is None:
        # A pseudo-terminal keeps 8 data bits and no parity.
        check("did not take 7E1 (it keeps 8N1)" in err, f"{settings}: no warning: {err}")
    elif tcomcat[0] == "wine" and settings in UNTAKEN_UNDER_WINE:
        check(UNTAKEN_UNDER_WINE[settings] in err, f"{settings}: not Wine's warning: {err}")
    else:
        check("did not take" not in err, f"{settings}: a warning for what the line takes: {err}")
    after = flags(held)
    check(after == found, f"{settings}: the line is left at {after}, not put back to {found}")
print("serial settings: all held, and the line was put back each time")
