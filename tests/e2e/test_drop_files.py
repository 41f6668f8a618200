"""Drop files other hosts write: DORINFO1.DEF, CHAIN.TXT and BBSDEV.DRP
each start a real session, with the caller's name in the -g log, the time
they give (a host's "unlimited" included) and their ANSI setting; and a
DORINFO1.DEF or CHAIN.TXT that is not what its name says is refused with
one clear line.

DORINFO1.DEF and CHAIN.TXT name COM1: the door runs in a mount namespace of
its own in which /dev/ttyS0 is a pty, the caller's line (never the
machine's own serial port). BBSDEV.DRP hands over a socket, telnet as
DOOR32.SYS's comm type 2."""
import os
import pty
import re
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import CATALOG_PROMPT, CLEAR_COLOUR, LEAFBIND, LEAFDOOR  # noqa: E402

pytestmark = pytest.mark.skipif(not (LEAFBIND and LEAFDOOR), reason="LEAFBIND and LEAFDOOR name the built programs")

world = remotekit.world_fixture("dropfiles")
EXPIRED = "Your time limit for this session has expired."
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) (.*?): (.*)$")


def crlf(lines):
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def dorinfo(ansi, minutes):
    return crlf(["Night Owl BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", " 0", "ANN", "EXAMPLE",
                 "Springfield", "1" if ansi else "0", "30", minutes, "-1"])


def chain(ansi, minutes):
    seconds = str(int(minutes) * 60)
    return crlf(["27", "ANNIE", "Ann Example", "", "25", "F", "100", "10/14/91", "80", "25", "255", "0", "0",
                 "1" if ansi else "0", "0", seconds, "C:\\GFILES\\", "C:\\DATA\\", "x.LOG", "BBS.LOG", "19200",
                 "1", "Night Owl BBS", "Sam Sysop", "64000", "0", "1079", "19", "2", "2", "8N1"])


def bbsdev(ansi, minutes, fd):
    at = time.gmtime(time.time() + int(minutes) * 60 + 30)
    return crlf(["1.0", "socket", str(fd), "Ann Example", "550e8400", "80", "25", "Y" if ansi else "N", "N",
                 "1.332", time.strftime("%Y-%m-%dT%H:%M:%SZ", at), "IBM437", "en-US", "Test Host 1.0",
                 "Night Owl BBS", "Sam Sysop", "90", "3", "Y"])


def on_ttys0(slave_name, argv):
    """argv run where /dev/ttyS0 is the pty slave_name."""
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /dev/ttyS0 && exec "$@"', slave_name, *argv]


class Session:
    def __init__(self, world, tmp_path, kind, ansi, minutes):
        door_dir, _ = world
        self.log = tmp_path / "sysop.log"
        drops = tmp_path / "node"
        drops.mkdir()
        args = [LEAFDOOR, "-g" + str(self.log)]
        self.keep = []
        if kind == "BBSDEV.DRP":
            door_end, caller_end = socket.socketpair()
            drop = drops / kind
            drop.write_bytes(bbsdev(ansi, minutes, door_end.fileno()))
            self.proc = subprocess.Popen([*args, "-d" + str(drop)], cwd=door_dir, pass_fds=[door_end.fileno()],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT)
            door_end.close()
            self.caller = remotekit.Caller(sock=caller_end, telnet=True)
        else:
            master, slave = pty.openpty()
            self.keep.append(slave)  # the master is never left without a slave
            drop = drops / kind
            drop.write_bytes((dorinfo if kind == "DORINFO1.DEF" else chain)(ansi, minutes))
            self.proc = subprocess.Popen(on_ttys0(os.ttyname(slave), [*args, "-d" + str(drop)]), cwd=door_dir,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT)
            self.caller = remotekit.Caller(fd=master)

    def wait_for(self, text, timeout=20):
        end = time.monotonic() + timeout
        while text.rstrip() not in self.caller.text():
            if time.monotonic() > end:
                raise AssertionError("no %r; caller saw:\n%s" % (text, self.caller.text()))
            time.sleep(0.05)

    def finish(self, timeout=20):
        out = self.proc.communicate(timeout=timeout)[0].decode("utf-8", "replace")
        return self.proc.returncode, out

    def events(self):
        out = []
        for line in self.log.read_text(encoding="utf-8").splitlines():
            m = LOG_LINE.match(line)
            assert m, line
            out.append((int(m.group(1)), m.group(2), m.group(3)))
        return out

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.caller.hangup()
        for fd in self.keep:
            os.close(fd)


@pytest.fixture(scope="module", autouse=True)
def can_bind_a_pty():
    r = subprocess.run(["unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/ttyS0"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        pytest.skip("no mount namespace for a pty at /dev/ttyS0 (needs root): " + r.stdout.decode())


# Kind, the start line and node the log shows, the name it logs.
KINDS = [
    ("DORINFO1.DEF", r"COM1 38400 bit/s", 1, "ANN EXAMPLE"),
    ("CHAIN.TXT", r"COM1 19200 bit/s", 0, "Ann Example"),
    ("BBSDEV.DRP", r"telnet on handle \d+ 2400 bit/s", 3, "Ann Example"),
]


@pytest.mark.parametrize("kind,start,node,name", KINDS, ids=[k for k, _, _, _ in KINDS])
@pytest.mark.parametrize("ansi,minutes", [(True, "99999"), (False, "30")], ids=["ansi-unlimited", "plain-30"])
def test_a_session_from_the_drop_file(world, tmp_path, kind, start, node, name, ansi, minutes):
    s = Session(world, tmp_path, kind, ansi, minutes)
    try:
        s.wait_for(CATALOG_PROMPT)
        data = s.caller.data()
        if ansi:
            assert data.startswith(CLEAR_COLOUR), data[:40]
        else:
            assert b"\x1b" not in data, data[:80]
        assert "Far Line (Magazine)" in s.caller.text()
        s.caller.send("q\r")
        code, out = s.finish()
        assert code == 0, out
    finally:
        s.close()
    events = s.events()
    assert {(n, who) for n, who, _ in events} == {(node, name)}, events
    what = [e for _, _, e in events]
    assert re.fullmatch("start: " + start, what[0]) and what[1:] == ["end: quit"], what


@pytest.mark.parametrize("kind", [k for k, _, _, _ in KINDS])
def test_a_minute_left_ends_at_the_first_prompt(world, tmp_path, kind):
    s = Session(world, tmp_path, kind, True, "1")
    try:
        s.wait_for(EXPIRED)
        s.wait_for("Press [ENTER]")
        s.caller.send("\r")
        code, out = s.finish()
        assert code == 0, out
    finally:
        s.close()
    assert [e for _, _, e in s.events()][-1] == "end: time"


# A DOOR.SYS under another kind's name, and garbage: one line that names
# the file and what is wrong, exit code 1, nothing opened.
DOOR_SYS = crlf(["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Ann Example", "Town", "1", "2", "pw",
                 "10", "5", "01/01/99", "2700", "45", "GR", "24"] + ["0"] * 31)
REFUSED = [
    ("DORINFO1.DEF", DOOR_SYS, '(line 4, the port, COM0 to COM8: "1")'),
    ("CHAIN.TXT", DOOR_SYS, '(line 14, ANSI, 1 or 0: "pw")'),
    ("BBSDEV.DRP", b"\x01\xfe\x80 junk\r\n" * 30, "(line 1, the version, 1.x: "),
    ("dorinfo1.def", b"", "(0 lines, at least 12 expected)"),
]


@pytest.mark.parametrize("name,content,what", REFUSED, ids=["doorsys-as-dorinfo", "doorsys-as-chain", "garbage",
                                                          "empty"])
def test_a_file_that_is_not_its_kind_is_refused(world, tmp_path, name, content, what):
    door_dir, _ = world
    drop = tmp_path / name
    drop.write_bytes(content)
    r = subprocess.run([LEAFDOOR, "-d" + str(drop)], cwd=door_dir, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    out = r.stdout.decode("utf-8", "replace")
    assert r.returncode == 1, out
    errors = [l for l in out.splitlines() if l.startswith("Leafdoor Error : ")]
    assert len(errors) == 1, out
    assert errors[0].startswith("Leafdoor Error : Invalid door file %s %s" % (drop, what)), errors
    assert "Invalid baud rate setting" not in out
