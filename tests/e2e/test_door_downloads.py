"""Downloads through the whole door: a remote caller on a socket walks the
example magazine, picks an article's download and a protocol, and a real
receiver takes the file at "Enter receive mode now", as a caller's terminal
program would. The file arrives whole, the caller reads "Upload complete",
and the session goes on and ends normally. The whole magazine, gathered
and sent, holds every piece in menu order."""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(ROOT / "tests" / "interop"))
from linekit import Caller, Relay, kill, pty_pair, start_on_pipes  # noqa: E402,F401

LEAFBIND = os.environ.get("LEAFBIND", "leafbind")
LEAFDOOR = os.environ.get("LEAFDOOR", "leafdoor")
ARTICLE = (ROOT / "examples" / "issue1" / "editor.txt").read_bytes()

# Menu key, receiver, the block size it pads the file to (0: none). 1K
# senders put a short tail in a 128-byte block, so 128 holds for both.
RECEIVERS = [
    ("1", ["rx", "-q", "editor.txt"], 128),
    ("2", ["rx", "-c", "-q", "editor.txt"], 128),
    ("3", ["rb", "-q", "-y"], 0),
    ("5", ["rz", "-b", "-q", "-y"], 0),
    ("6", ["gkermit", "-q", "-i", "-r"], 0),
]


@pytest.fixture(scope="module")
def mags(tmp_path_factory):
    out = tmp_path_factory.mktemp("mags")
    subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(out)], check=True, timeout=120,
                   env=dict(os.environ, LEAFBIND=LEAFBIND), stdout=subprocess.DEVNULL)
    return out


def wait_on_line(relay, end, *needles):
    """Waits until the relay has carried one of needles to the caller."""
    while not any(n in relay.captured for n in needles):
        assert time.monotonic() < end, (needles, bytes(relay.captured[-300:]))
        time.sleep(0.05)


def start_door(mags, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw):
    """The door on one end of a socket pair; the caller holds the other."""
    door_end, caller_end = socket.socketpair()
    door = subprocess.Popen([LEAFDOOR, "-h%d" % door_end.fileno(), "-t60"], cwd=mags, pass_fds=[door_end.fileno()],
                            stdin=stdin, stdout=stdout, stderr=stderr, **kw)
    door_end.close()
    return door, Caller(caller_end)


def open_first_issue(c):
    """From the catalog to the first issue's top menu."""
    c.until(b"Quit) : ")
    c.type(b"2\r")
    c.until(b"To Continue...")
    c.type(b"\r")
    c.until(b"D=Download magazine,Q=Quit) : ")


def leave_from_magazine_menu(c, door):
    c.type(b"q\r")
    c.until(b"To Continue...")
    c.type(b"\r")
    c.until(b"Quit) : ")
    c.type(b"q\r")
    assert door.wait(timeout=20) == 0


def start_download(c, key, receiver, rx_dir, bps=0):
    """Walks from the catalog to the first article's download with protocol
    key; a receiver then takes over the caller's line, including whatever the
    sender has already put on it, as a terminal program would."""
    open_first_issue(c)
    c.type(b"1\r")
    c.until(b"Choose > ")
    c.type(b"d\r")
    c.until(b"Enter choice ([ENTER]=Abort) : ")
    c.type(key.encode() + b"\r")
    return hand_over(c, receiver, rx_dir, bps)


def to_magazine_download(c, key):
    """From the catalog to the download of the whole first issue with
    protocol key; hand_over then gives the line to a receiver."""
    open_first_issue(c)
    c.type(b"d\r")
    c.until(b"[ENTER]=Yes) ? ")
    c.type(b"\r")
    c.until(b"Enter choice ([ENTER]=Abort) : ")
    c.type(key + b"\r")


def hand_over(c, receiver, rx_dir, bps=0):
    c.until(b"Estimated transfer time : ")
    c.until(b"Enter receive mode now\r\n")
    return attach(c, receiver, rx_dir, bps)


def attach(c, receiver, rx_dir, bps=0):
    """A receiver takes over the caller's line after "Enter receive mode
    now", with whatever the sender has already put on it."""
    rx_dir.mkdir()
    rx = start_on_pipes(receiver, cwd=rx_dir)
    if c.seen:
        rx.stdin.write(c.seen)
        c.seen = b""
    relay = Relay(c.sock.fileno(), c.sock.fileno(), rx.stdout.fileno(), rx.stdin.fileno(), capture=True, bps=bps)
    relay.start()
    return rx, relay


def read_article_and_leave(c, relay, door):
    """Back at the article's menu after a download: the caller reads the
    article and leaves the door."""
    seen = bytes(relay.captured) if relay else c.seen
    c.seen = seen.partition(b"Choose > ")[2]
    c.type(b"\r")
    while c.until_any([b"Continue ([N]o,[Enter]=Yes) ? ", b"Download Article > "]).startswith(b"Continue"):
        c.type(b"\r")
    c.type(b"\r")
    c.until(b"Quit) : ")
    leave_from_magazine_menu(c, door)


@pytest.mark.parametrize("key,receiver,padding", RECEIVERS, ids=[r[1][0] + r[0] for r in RECEIVERS])
def test_article_download_to_a_real_receiver(mags, tmp_path, key, receiver, padding):
    if shutil.which(receiver[0]) is None:
        pytest.skip(receiver[0] + " missing")
    door, c = start_door(mags)
    rx = None
    try:
        rx_dir = tmp_path / "rx"
        rx, relay = start_download(c, key, receiver, rx_dir)
        end = time.monotonic() + 60
        wait_on_line(relay, end, b"Upload complete", b"Upload failed")
        wait_on_line(relay, end, b"Choose > ")
        relay.stop()
        kill(rx)
        assert b"Upload complete" in relay.captured, bytes(relay.captured[-300:])
        got = (rx_dir / "editor.txt").read_bytes()
        if padding:
            assert got[:len(ARTICLE)] == ARTICLE
            assert len(got) % padding == 0 and set(got[len(ARTICLE):]) <= {0x1A}
        else:
            assert got == ARTICLE
        read_article_and_leave(c, relay, door)
    finally:
        kill(rx)
        kill(door)
        c.sock.close()


@pytest.mark.parametrize("who", ["receiver", "sysop"])
def test_cancelled_zmodem_download_leaves_the_line_usable(mags, tmp_path, who):
    """The caller's receiver cancels mid-file, or the sysop presses ESC on
    the door's own terminal: the caller reads the failure, and the next menu
    answers keys as if nothing had happened."""
    if shutil.which("rz") is None:
        pytest.skip("rz missing")
    master, slave = pty_pair()
    door, c = start_door(mags, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    # The sysop's screen must be read, or the door would wait on it.
    screen = threading.Thread(target=drain, args=(master,), daemon=True)
    screen.start()
    rx = None
    try:
        # 2400 bit/s: the 900-byte article takes seconds, time enough to stop it.
        rx, relay = start_download(c, "5", ["rz", "-b", "-q", "-y"], tmp_path / "rx", bps=2400)
        end = time.monotonic() + 30
        while relay.forward_bytes < 400:
            assert time.monotonic() < end, bytes(relay.captured[-300:])
            time.sleep(0.02)
        if who == "receiver":
            rx.terminate()  # rz sends the cancel sequence on its way out
            want = b"Upload failed: Cancel requested"
            wait_on_line(relay, end, b"Choose > ")
            relay.stop()
            kill(rx)
            assert want in relay.captured, bytes(relay.captured[-300:])
            read_article_and_leave(c, relay, door)
        else:
            # The receiver is cut off first, as a caller's program gone
            # quiet is: left running, its own time-outs would keep sending
            # past the door's quiet wait and answer the next prompts.
            relay.stop()
            kill(rx)
            os.write(master, b"\x1b")
            c.until(b"Upload failed: User aborted while waiting")
            c.until(b"Choose > ")
            c.seen = b"Choose > " + c.seen
            read_article_and_leave(c, None, door)
    finally:
        kill(rx)
        kill(door)
        c.sock.close()
        os.close(master)


def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


def gathered_issue1():
    """The whole first issue as the door must gather it, worked out from its
    sources: the plain introduction, every article in menu order, the plain
    leaving screen, each cut at a Ctrl-Z and followed by CR LF."""
    src = ROOT / "examples" / "issue1"
    names = ["intro.asc", "editor.txt", "text/modems.txt", "text/msgbase.txt", "text/files.txt",
             "text/doors.txt", "text/night.txt", "text/etiquet.txt", "text/classif.txt", "bye.asc"]
    return b"".join((src / n).read_bytes().split(b"\x1a")[0] + b"\r\n" for n in names)


def test_whole_magazine_download(mags, tmp_path):
    if shutil.which("rb") is None:
        pytest.skip("rb missing")
    door, c = start_door(mags)
    rx = None
    try:
        to_magazine_download(c, b"3")
        rx, relay = hand_over(c, ["rb", "-q", "-y"], tmp_path / "rx")
        end = time.monotonic() + 60
        wait_on_line(relay, end, b"D=Download magazine,Q=Quit) : ")
        relay.stop()
        kill(rx)
        assert b"Upload complete" in relay.captured
        assert (tmp_path / "rx" / "v001i001.txt").read_bytes() == gathered_issue1()
        # The gathered file is gone from the door's temporary directory.
        assert not (mags / "temp" / "v001i001.txt").exists()
        c.seen = bytes(relay.captured).partition(b"D=Download magazine,Q=Quit) : ")[2]
        leave_from_magazine_menu(c, door)
    finally:
        kill(rx)
        kill(door)
        c.sock.close()
