"""pyserial's rfc2217 client drives a serial line through tcomcat.

Usage: rfc2217_pyserial.py PORT DEVICE FAR SERIAL TCOMCAT...

DEVICE and FAR are the two ends of a pseudo-terminal pair: the command
TCOMCAT... shares DEVICE, which it opens as serial:SERIAL (DEVICE itself, or
the COM port Wine has on it), on TCP port PORT, and FAR is the device's far
side. Each setting is read back from DEVICE with TCGETS2 through a
descriptor opened before tcomcat opens it (tcomcat holds the device
exclusively). A pseudo-terminal keeps 8 data bits and no parity whatever it
is told, so those changes must come back refused, with the setting the line
kept. Exits 0 when all holds.
"""

import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

import serial

port, device, far_name, serial_name = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
tcomcat = sys.argv[5:]
# Wine's serial driver takes only the speeds termios has a Bnnn constant for.
EXACT_SPEEDS = tcomcat[0] != "wine"
URL = f"rfc2217://127.0.0.1:{port}"

# struct termios2: four flag words, the line discipline, 19 control
# characters, then the input and output speeds.
TERMIOS2 = struct.Struct("=IIIIB19sII")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A
CMSPAR = 0o10000000000


def line_settings(fd):
    raw = fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size))
    iflag, _, cflag, _, _, _, ispeed, ospeed = TERMIOS2.unpack(raw)
    return {
        "ispeed": ispeed,
        "ospeed": ospeed,
        "csize": cflag & termios.CSIZE,
        "parity": cflag & (termios.PARENB | termios.PARODD | CMSPAR) if cflag & termios.PARENB else 0,
        "cstopb": bool(cflag & termios.CSTOPB),
        "crtscts": bool(cflag & termios.CRTSCTS),
        "ixon": bool(iflag & termios.IXON),
        "ixoff": bool(iflag & termios.IXOFF),
    }


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def expect(fd, what, **wanted):
    got = line_settings(fd)
    for key, value in wanted.items():
        check(got[key] == value, f"{what}: {key} is {got[key]}, expected {value} (device has {got})")


def refused(ser, attribute, value, kept):
    """A setting the device does not take is answered with what it kept."""
    try:
        setattr(ser, attribute, value)
    except ValueError:
        setattr(ser, attribute, kept)
        return
    raise AssertionError(f"{attribute} {value} was accepted, but the device cannot take it")


def read_exactly(read, size, limit=20):
    data = bytearray()
    end = time.monotonic() + limit
    while len(data) < size and time.monotonic() < end:
        data += read(size - len(data))
    return bytes(data)


def open_client():
    end = time.monotonic() + 10
    while True:
        try:
            return serial.serial_for_url(URL, baudrate=115200, timeout=0.5)
        except serial.SerialException:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)


def run(far):
    watch = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    log = tempfile.NamedTemporaryFile("w+")
    server = subprocess.Popen(tcomcat + ["-v", f"tcp-listen:{port},rfc2217", f"serial:{serial_name},9600"],
                              stdin=subprocess.DEVNULL, stderr=log)
    try:
        # With -v, tcomcat says when both sides are open: the line is set up.
        end = time.monotonic() + 30
        while "bridging" not in open(log.name).read():
            check(server.poll() is None and time.monotonic() < end, "tcomcat did not start")
            time.sleep(0.05)
        found = line_settings(watch)
        ser = open_client()

        # What pyserial sets on opening: 115200 8N1, no flow control.
        expect(watch, "on opening", ispeed=115200, ospeed=115200, csize=termios.CS8, parity=0, cstopb=False,
               crtscts=False, ixon=False, ixoff=False)

        # Speeds, standard and not, each with one or two stop bits.
        speeds = [(1200, serial.STOPBITS_ONE), (57600, serial.STOPBITS_TWO), (9600, serial.STOPBITS_ONE)]
        if EXACT_SPEEDS:
            speeds.insert(0, (250000, serial.STOPBITS_TWO))
        else:
            refused(ser, "baudrate", 250000, 9600)
        for baud, stop in speeds:
            ser.baudrate = baud
            ser.stopbits = stop
            expect(watch, f"{baud} baud, {stop} stop bits", ispeed=baud, ospeed=baud,
                   cstopb=stop == serial.STOPBITS_TWO)

        # What a pseudo-terminal cannot take comes back refused, and the
        # line keeps its setting.
        refused(ser, "bytesize", serial.SEVENBITS, serial.EIGHTBITS)
        refused(ser, "parity", serial.PARITY_EVEN, serial.PARITY_NONE)
        refused(ser, "parity", serial.PARITY_SPACE, serial.PARITY_NONE)
        # One and a half stop bits exist only with five data bits.
        refused(ser, "stopbits", serial.STOPBITS_ONE_POINT_FIVE, serial.STOPBITS_ONE)
        expect(watch, "after the refusals", csize=termios.CS8, parity=0, cstopb=False)

        ser.rtscts = True
        expect(watch, "hardware flow control", crtscts=True, ixon=False, ixoff=False)
        ser.rtscts = False
        ser.xonxoff = True
        expect(watch, "XON/XOFF flow control", crtscts=False, ixon=True, ixoff=True)
        ser.xonxoff = False
        expect(watch, "no flow control", crtscts=False, ixon=False, ixoff=False)

        # Each answer must match what was asked, or pyserial raises.
        for level in (False, True):
            ser.dtr = level
            ser.rts = level
        ser.send_break(0.05)
        ser.reset_input_buffer()
        ser.reset_output_buffer()
        # A pseudo-terminal has no modem lines: all of them read off.
        check((ser.cd, ser.cts, ser.dsr, ser.ri) == (False, False, False, False), "modem lines")

        # Every byte value, 0xFF included, one way and then the other.
        data = bytes(range(256)) * 256
        ser.write(data)
        got = read_exactly(lambda n: os.read(far, min(n, 65536)), len(data))
        check(got == data, f"to the device: {len(got)} of {len(data)} bytes, or not the same")
        writer = threading.Thread(target=lambda: os.write(far, data) and None)
        writer.start()
        got = read_exactly(ser.read, len(data))
        writer.join()
        check(got == data, f"from the device: {len(got)} of {len(data)} bytes, or not the same")

        ser.close()
        end = time.monotonic() + 5
        while line_settings(watch) != found and time.monotonic() < end:
            time.sleep(0.05)
        check(line_settings(watch) == found, f"not put back when the client went: {line_settings(watch)}, "
                                             f"found {found}")

        # A client that polls for the modem lines hears them.
        poller = serial.serial_for_url(URL + "?poll_modem", baudrate=9600, timeout=0.5)
        check(not poller.cts, "polled modem lines")
        poller.close()
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        sys.stderr.write(open(log.name).read())
        os.close(watch)


def main():
    far = os.open(far_name, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(far)
    try:
        run(far)
    except Exception as error:
        print(f"FAILED: {error!r}", file=sys.stderr)
        return 1
    finally:
        os.close(far)
    print("pyserial drove the line through tcomcat", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
