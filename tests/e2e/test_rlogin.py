"""The door as an RLogin door server (-u), as boards that share one door
server hand their callers over: Debian's rlogin (rsh-redone-client) and
plink -rlogin (putty-tools) in tmux reach it under systemd-socket-activate
and walk the catalog, a magazine, an article and back out, logged under
the user they name; a terminal type that names an ANSI-BBS terminal picks
code page 437 under -cAUTO with no probe, and the line after the opening
is 8-bit clean; an opening that is no RLogin opening ends the door with
one clear line."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "fixtures" / "remote"))
sys.path.insert(0, str(HERE.parent / "interop"))
import remotekit  # noqa: E402
from linekit import Caller  # noqa: E402
from test_hosting import (LEAFDOOR, Pane, catalog_shown, door_dir, free_port, need, take_the_walk,  # noqa: E402,F401
                          wait_listening)

LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) (.*?): (.*)$")
world = remotekit.world_fixture("rlogin")


def events(log):
    out = []
    for line in Path(log).read_text(encoding="utf-8").splitlines():
        m = LOG_LINE.match(line)
        assert m, line
        out.append((m.group(2), m.group(3)))
    return out


def wait_for_log_end(log, timeout=20):
    end = time.monotonic() + timeout
    while not (log.exists() and log.read_text().rstrip().endswith("end: quit")):
        assert time.monotonic() < end, log.read_text() if log.exists() else "no log"
        time.sleep(0.05)


# rlogin sends $TERM (no UTF-8 in its name: -cAUTO probes tmux); plink
# sends the terminal type of a saved session, one that names UTF-8. plink
# keeps its terminal in line mode on RLogin (local echo, whole lines), so a
# probe's answer would wait for Enter there.
CLIENTS = {
    "rlogin": ("rlogin", "TERM=xterm-256color rlogin -l 'Ann Example' -p {port} 127.0.0.1; sleep 60"),
    "plink": ("plink", "HOME={home} plink -load leafdoor -P {port} 127.0.0.1; sleep 60"),
}


def plink_session(home):
    sessions = home / ".putty" / "sessions"
    sessions.mkdir(parents=True)
    (sessions / "leafdoor").write_text("Protocol=rlogin\nUserName=Ann Example\nTerminalType=xterm-utf8\n")


@pytest.mark.parametrize("client", sorted(CLIENTS))
def test_a_real_client_walks_the_door_server(door_dir, tmp_path, client):
    program, command = CLIENTS[client]
    need(program, "systemd-socket-activate", "tmux")
    port = free_port()
    log = tmp_path / "sysop.log"
    host = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd", "-a", LEAFDOOR,
                             "-u", "-cAUTO", "-g" + str(log)], cwd=door_dir,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pane = None
    try:
        wait_listening(port, host)
        plink_session(tmp_path / "home")
        pane = Pane(command.format(port=port, home=tmp_path / "home"))
        catalog_shown(pane)
        take_the_walk(pane)
        wait_for_log_end(log)
    finally:
        if pane:
            pane.close()
        host.terminate()
        host.wait(10)
    got = events(log)
    assert {who for who, _ in got} == {"Ann Example"}, got
    assert got[0][1] == "start: rlogin on handle 0 38400 bit/s", got


class RawClient(Caller):
    """An RLogin client of our own on a socket pair, for what a terminal
    cannot show: the bytes on the line."""

    def __init__(self, world, opening, *options):
        door_dir, _ = world
        door_end, sock = socket.socketpair()
        super().__init__(sock)
        self.proc = subprocess.Popen([LEAFDOOR, *options, "-u", "-h%d" % door_end.fileno()], cwd=door_dir,
                                     pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        door_end.close()
        self.sock.sendall(opening)
        self.taken = 0  # what until has already gone past

    def until(self, needle, timeout=20):
        """Waits for needle after what was awaited before."""
        end = time.monotonic() + timeout
        while needle not in self.seen[self.taken:]:
            self._receive(end, needle)
        self.taken = self.seen.index(needle, self.taken) + len(needle)
        return self.seen

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.sock.close()


def test_an_ansi_bbs_terminal_gets_code_page_437_on_an_8_bit_line(world):
    c = RawClient(world, b"\0ann\0Ann Example\0ansi-bbs/19200\0", "-cAUTO")
    try:
        c.until(b"(1-1,Q=Quit) : ")
        # The answer NUL first, then the catalog; no probe for the terminal.
        assert c.seen.startswith(b"\0" + remotekit.CLEAR_COLOUR), c.seen[:20]
        assert b"\x1b[6n" not in c.seen
        assert b"\xcd" * 70 in c.seen  # the rule in code page 437
        c.sock.sendall(b"1\r")
        c.until(b"To Continue...")
        c.sock.sendall(b"\r")
        c.until(b"(1-2,Q=Quit) : ")
        c.sock.sendall(b"1\r")
        c.until(b"Choose > ")
        c.sock.sendall(b"\r")
        c.until(b"[D]=Download Article > ")
        # 0xFF goes as it is: no telnet doubling on an RLogin line.
        assert c.seen.count(b"Price: 5\xff pounds") == 1, c.seen[-600:]
        c.sock.sendall(b"\r")
        c.until(b"(1-2,Q=Quit) : ")
        c.sock.sendall(b"q\r")
        c.until(b"To Continue...")
        c.sock.sendall(b"\r")
        c.until(b"(1-1,Q=Quit) : ")
        c.sock.sendall(b"q\r")
        out = c.proc.communicate(timeout=20)[0]
        assert c.proc.returncode == 0, out
    finally:
        c.close()


def test_a_utf8_terminal_type_picks_utf8(world):
    c = RawClient(world, b"\0ann\0Ann\0xterm-utf8/38400\0", "-cAUTO")
    try:
        c.until(b"(1-1,Q=Quit) : ")
        assert b"\x1b[6n" not in c.seen
        assert "═".encode() * 70 in c.seen
        c.sock.sendall(b"q\r")
        assert c.proc.wait(timeout=20) == 0
    finally:
        c.close()


@pytest.mark.parametrize("opening,why", [
    (b"ann\0Ann\0ansi\0", "the opening does not start with NUL"),
    (b"\0" + b"a" * 400, "a field of the opening is too long"),
], ids=["no-nul", "too-long"])
def test_an_opening_that_is_no_rlogin_ends_the_door(world, tmp_path, opening, why):
    log = tmp_path / "sysop.log"
    c = RawClient(world, opening, "-g" + str(log))
    try:
        out = c.proc.communicate(timeout=20)[0].decode("utf-8", "replace")
        assert c.proc.returncode == 1, out
        assert "Leafdoor Error : RLogin handshake failed (%s)" % why in out, out
        c.sock.settimeout(2)
        try:
            assert c.sock.recv(100) == b""  # nothing was answered
        except ConnectionResetError:
            pass
    finally:
        c.close()
    assert [e for _, e in events(log)][-1] == "end: error: RLogin handshake failed (%s)" % why
