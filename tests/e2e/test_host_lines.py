"""The caller's line as today's BBS hosts hand it over: a stdio door on a
pty that is the door's standard I/O and controlling terminal (DOOR32.SYS
handle -1 or empty, or -s with a DOOR.SYS that names COM1: or COM0:), the
host's hang-up by SIGHUP with the pty kept open or by closing it, a door
that connects out to a host waiting for it (-a), and a drop file that
names the system console. The machine's own serial ports are never
opened: where COM1 is wanted, a private mount namespace puts a pty on
/dev/ttyS0."""
import fcntl
import os
import pty
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import CATALOG_PROMPT, PRESS_ENTER  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

world = remotekit.world_fixture("hostlines")
LEAFDOOR = remotekit.LEAFDOOR


def door32(directory, handle, comm_type=2):
    remotekit.write_door32(directory, 0, comm_type=comm_type)
    path = os.path.join(directory, "DOOR32.SYS")
    rows = open(path, "rb").read().split(b"\r\n")
    rows[1] = handle
    open(path, "wb").write(b"\r\n".join(rows))
    return path


class PtyHost:
    """A host's stdio door: the door on the slave of a pty (standard input,
    output and error, and its controlling terminal), the caller on the
    master. The slave stays open here as well, as the host keeps it after
    its caller has gone."""

    def __init__(self, cwd, argv, rows=25):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        slave = self.slave

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.proc = subprocess.Popen([LEAFDOOR, *argv], cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=slave, preexec_fn=controlling_terminal)
        self.caller = remotekit.Caller(fd=self.master)

    def wait_for(self, text, timeout=20):
        end = time.monotonic() + timeout
        while text.rstrip() not in self.caller.text():
            assert time.monotonic() < end and self.proc.poll() is None, \
                "%r never came: %r" % (text, self.caller.data()[-400:])
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.caller.gone:
            self.caller.hangup()
        os.close(self.slave)


@pytest.fixture
def hosts():
    made = []

    def make(*a, **kw):
        made.append(PtyHost(*a, **kw))
        return made[-1]
    yield make
    for h in made:
        h.close()


def drop_file(kind, directory):
    """The drop file a host writes for its stdio door, and the options the
    door then needs."""
    if kind == "door32-minus1":
        return [], door32(directory, b"-1")
    if kind == "door32-empty":
        return [], door32(directory, b"")
    if kind == "door32-local-s":
        return ["-s"], door32(directory, b"", comm_type=0)
    if kind == "doorsys-com1-s":
        return ["-s"], remotekit.write_door_sys(directory, "COM1:")
    if kind == "doorsys-com0-s":
        return ["-s"], remotekit.write_door_sys(directory, "COM0:")
    raise ValueError(kind)


KINDS = ["door32-minus1", "door32-empty", "door32-local-s", "doorsys-com1-s", "doorsys-com0-s"]
HANGUPS = ["sighup-pty-kept", "pty-closed"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("hangup", HANGUPS)
def test_stdio_door_on_a_pty(world, tmp_path, hosts, kind, hangup):
    """The caller is served on the pty in raw mode (no echo, no line
    editing, no XON/XOFF: a Ctrl-S is only a key), the host's hang-up ends
    the door at once as a lost carrier, and the pty gets its settings
    back."""
    options, path = drop_file(kind, str(tmp_path))
    host = hosts(world[0], [*options, "-d" + path])
    host.wait_for(CATALOG_PROMPT)
    iflag, oflag, cflag, lflag = termios.tcgetattr(host.master)[:4]
    assert not lflag & (termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN)
    assert not iflag & (termios.IXON | termios.IXOFF | termios.ICRNL | termios.ISTRIP)
    assert cflag & termios.CSIZE == termios.CS8 and not oflag & termios.OPOST
    # Ctrl-S is a key like any other (taken back with Backspace here).
    host.caller.send(b"\x13\x08" + b"1\r")
    host.wait_for(PRESS_ENTER)
    start = time.monotonic()
    if hangup == "sighup-pty-kept":
        host.proc.send_signal(signal.SIGHUP)
    else:
        host.caller.hangup()
    assert host.proc.wait(timeout=10) == 0
    assert time.monotonic() - start < 5
    if hangup == "sighup-pty-kept":
        time.sleep(0.2)
        assert b"Carrier Lost" in host.caller.data()
        assert termios.tcgetattr(host.slave) == host.before


def test_door_sys_without_s_stands_as_described(world, tmp_path, hosts):
    """COM0: without -s is the described local session: the terminal is the
    sysop's, painted as the local screen, and no caller's stream is sent."""
    path = remotekit.write_door_sys(str(tmp_path), "COM0:")
    host = hosts(world[0], ["-d" + path])
    host.wait_for(CATALOG_PROMPT)
    assert remotekit.CLEAR_COLOUR not in host.caller.data()
    assert host.proc.poll() is None


def in_namespace(script, *args, timeout=30):
    """A shell script run in a private mount namespace."""
    return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                           *args], capture_output=True, timeout=timeout)


def need_namespace():
    if not shutil.which("unshare"):
        pytest.skip("needs unshare")
    r = in_namespace("mount -t tmpfs none /mnt")
    if r.returncode != 0:
        pytest.skip("no private mount namespace here: %s" % r.stderr.decode().strip())


# A pty bound over /dev/ttyS0, checked to be there before the door starts;
# with a second argument, /proc/consoles says that this pty is the console.
ON_TTYS0 = r"""
pty="$1"; shift
mount --bind "$pty" /dev/ttyS0 || exit 97
[ "$(stat -L -c %t:%T /dev/ttyS0)" = "$(stat -L -c %t:%T "$pty")" ] || exit 98
if [ "$CONSOLE" = pty ]; then
  printf 'pts%d -W- (EC p a) %d:%d\n' 0 $((0x$(stat -L -c %t "$pty"))) $((0x$(stat -L -c %T "$pty"))) > "$FAKE"
  mount --bind "$FAKE" /proc/consoles || exit 96
fi
exec "$@"
"""


@pytest.mark.parametrize("console", ["serial-port", "console"])
def test_com1_in_a_namespace_and_never_the_console(world, tmp_path, console):
    """DOOR.SYS says COM1:. Where /dev/ttyS0 is a pty, the caller there is
    served; where it is the kernel's console, the door refuses it before
    opening it, with a FatalError that says so."""
    need_namespace()
    master, slave = pty.openpty()
    caller = remotekit.Caller(fd=master)
    path = remotekit.write_door_sys(str(tmp_path), "COM1:")
    env = dict(os.environ, CONSOLE="pty" if console == "console" else "",
               FAKE=str(tmp_path / "consoles"))
    try:
        p = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", ON_TTYS0, "sh",
                              os.ttyname(slave), LEAFDOOR, "-d" + path], cwd=world[0], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if console == "console":
            out, err = p.communicate(timeout=20)
            assert p.returncode == 1, (out, err)
            assert b"Leafdoor Error : Communications port /dev/ttyS0 is the system console" in out + err
            assert caller.data() == b""
        else:
            end = time.monotonic() + 20
            while CATALOG_PROMPT.encode() not in caller.data():
                assert time.monotonic() < end and p.poll() is None, (caller.data(), p.poll())
                time.sleep(0.05)
            caller.send(b"q\r")
            assert p.wait(timeout=20) == 0
    finally:
        if p.poll() is None:
            p.kill()
        caller.hangup()
        os.close(slave)


@pytest.mark.parametrize("raw", [False, True], ids=["telnet", "raw"])
def test_connect_out_to_a_waiting_host(world, tmp_path, raw):
    """-a host:port: the door connects to a host that listens for its door
    and serves the caller there, telnet (with the window size asked for)
    or, with -r, raw; the drop file's handle does not count then."""
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(20)
    port = listener.getsockname()[1]
    path = door32(str(tmp_path), b"-1")
    args = (["-r"] if raw else []) + ["-a127.0.0.1:%d" % port, "-d" + path]
    door = subprocess.Popen([LEAFDOOR, *args], cwd=world[0], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        conn, _ = listener.accept()
        caller = remotekit.Caller(sock=conn, telnet=not raw)
        if not raw:
            caller.send(bytes([255, 251, 31, 255, 250, 31, 0, 80, 0, 30, 255, 240]))
        end = time.monotonic() + 20
        while CATALOG_PROMPT.encode() not in caller.data():
            assert time.monotonic() < end and door.poll() is None, caller.data()[-300:]
            time.sleep(0.05)
        offers = bytes(caller.raw[:20])
        if raw:
            assert 255 not in caller.raw
        else:
            assert bytes([255, 251, 1]) in offers and bytes([255, 253, 31]) in offers
        caller.send(b"q\r")
        assert door.wait(timeout=20) == 0
        caller.hangup()
    finally:
        if door.poll() is None:
            door.kill()
        listener.close()


def test_connect_out_to_nobody_is_a_clear_error(world):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    r = subprocess.run([LEAFDOOR, "-a127.0.0.1:%d" % port], cwd=world[0], capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=30)
    assert r.returncode == 1
    text = (r.stdout + r.stderr).decode("cp437")
    assert "Leafdoor Error : Cannot connect to host 127.0.0.1:%d (Connection refused)" % port in text
