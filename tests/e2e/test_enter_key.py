"""One Enter, whatever the caller's program sends for it (CR LF, CR NUL, CR
or a lone LF), on every kind of line: a serial device named by its path
(-p on a pty's slave), a telnet socket, a raw socket (-r) and standard
input with standard output. Each Enter goes out in its own writes, the
second byte only once the door has acted on the CR and shows the next
prompt. The walk then goes on exactly: every choice takes on the first
try, and the late byte is neither echoed nor a key of the next prompt."""
import os
import pty
import select
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

ENTERS = {"crlf": b"\r\n", "crnul": b"\r\x00", "cr": b"\r", "lf": b"\n"}
LINES = ["serial", "telnet", "raw", "stdio"]


@pytest.fixture(scope="module")
def door_dir(tmp_path_factory):
    out = tmp_path_factory.mktemp("enter") / "mags"
    subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(out)], check=True,
                   timeout=120, env=dict(os.environ, LEAFBIND=remotekit.LEAFBIND),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return out


class Line:
    """The caller's end of one kind of line, with the door started on the
    other: what arrives is read in order, telnet commands taken out."""

    def __init__(self, kind, door_dir):
        self.kind = kind
        self.seen = b""
        self.raw = b""
        self.pending = b""
        self.keep = []
        stdio = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        if kind == "serial":
            master, slave = pty.openpty()
            # Held open: a pty with no slave open reads as hung up.
            self.keep.append(slave)
            self.fd = master
            args, fds = ["-p" + os.ttyname(slave)], ()
        elif kind == "stdio":
            to_door_r, to_door_w = os.pipe()
            from_door_r, from_door_w = os.pipe()
            stdio = dict(stdin=to_door_r, stdout=from_door_w)
            self.fd, self.out_fd = from_door_r, to_door_w
            args, fds = ["-h0"], ()
        else:
            listener = socket.create_server(("127.0.0.1", 0))
            self.sock = socket.create_connection(listener.getsockname())
            # Each write its own segment, as a client that sends at once.
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn, _ = listener.accept()
            listener.close()
            self.fd = self.sock.fileno()
            args = (["-r"] if kind == "raw" else []) + ["-h%d" % conn.fileno()]
            fds = (conn.fileno(),)
        self.door = subprocess.Popen([remotekit.LEAFDOOR, *args, "-t60"], cwd=door_dir,
                                     pass_fds=fds, stderr=subprocess.PIPE, **stdio)
        if kind == "stdio":
            os.close(to_door_r)
            os.close(from_door_w)
        elif kind != "serial":
            conn.close()

    def send(self, data):
        os.write(getattr(self, "out_fd", self.fd), data)

    def until(self, needle, timeout=20):
        """What arrived before needle; it and what precedes it are used up."""
        end = time.monotonic() + timeout
        while needle not in self.seen:
            left = end - time.monotonic()
            assert left > 0, (needle, self.seen[-300:])
            if select.select([self.fd], [], [], min(left, 0.1))[0]:
                data = os.read(self.fd, 65536)
                assert data, ("line closed", needle, self.seen[-300:])
                self.raw += data
                if self.kind == "telnet":
                    self.pending += data
                    decoded, used = remotekit.undo_telnet(self.pending)
                    self.seen += decoded
                    self.pending = self.pending[used:]
                else:
                    self.seen += data
        head, _, self.seen = self.seen.partition(needle)
        return head

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
        self.door.wait(10)
        for fd in [self.fd, getattr(self, "out_fd", None), *self.keep]:
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass


# The walk: (keys, the text that ends the screen they lead to). Each
# screen's prompt is what the door shows right after the answer before.
CATALOG = b"(1-3,Q=Quit) : "
MENU = b"(1-3,D=Download magazine,Q=Quit) : "
TO_CONTINUE = b"To Continue..."
WALK = [
    (b"2", b"N I G H T   O W L", TO_CONTINUE),
    (b"", b"From the Editor", MENU),
    (b"2", b"Choosing a Modem", MENU),
    (b"1", b"[I] to view information on article", b"Choose > "),
    (b"", b"CHOOSING A MODEM", b"Continue ([N]o,[Enter]=Yes) ? "),
    (b"", b"[ENTER]=Returns to menu", b"Download Article > "),
    (b"", b"A Night in the Life", MENU),
    (b"q", b"Community", MENU),
    (b"q", b"Thanks for reading", TO_CONTINUE),
    (b"", b"Night Owl Gazette (Publication)", CATALOG),
]


@pytest.mark.parametrize("enter", ENTERS, ids=list(ENTERS))
@pytest.mark.parametrize("kind", LINES)
def test_one_enter_per_answer(door_dir, kind, enter):
    line = Line(kind, door_dir)
    first, tail = ENTERS[enter][:1], ENTERS[enter][1:]
    try:
        line.until(CATALOG)
        for key, shows, prompt in WALK:
            if key:
                line.send(key)
                # The door has read the key: it echoes it, and nothing else.
                assert line.until(key) == b""
            line.send(first)
            line.until(shows)
            line.until(prompt)
            if tail:
                line.send(tail)
            # The late byte is no key: the next thing the caller sees is the
            # echo of what is typed next, right after the prompt.
            line.send(b"x")
            assert line.until(b"x") == b""
            line.send(b"\b")
            assert line.until(b"\b \b") == b""
        line.send(b"q" + ENTERS[enter])
        assert line.door.wait(20) == 0, line.door.stderr.read()
        if kind == "raw":
            assert b"\xff" not in line.raw  # no telnet offers on a raw line
        if kind == "telnet":
            assert b"\xff\xfb\x01" in line.raw  # WILL ECHO
    finally:
        line.close()
