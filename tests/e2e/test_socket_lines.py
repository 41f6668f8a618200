"""Sockets that are not what they seem, and callers who misbehave on them:
a raw (-r) socket, as hosts hand over for SSH or RLogin callers, carries a
download of 0xFF-rich data to rz byte for byte (no telnet doubling); a
telnet caller who floods DO (or WILL, or DO and DONT) requests or one
endless subnegotiation and never reads leaves the door's memory flat, and
the door answers the caller afterwards."""
import os
import random
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "fixtures" / "remote"))
sys.path.insert(0, str(ROOT / "tests" / "interop"))
import remotekit  # noqa: E402
from linekit import Caller, Relay, kill, start_on_pipes  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

CATALOG = b"(1-1,Q=Quit) : "
ARTICLE_PROMPT = b"Enter article to view (1-1,D=Download magazine,Q=Quit) : "


def bytes_rich_in_ff(size=24000, seed=15):
    """Half of it 0xFF, in runs and alone, beside telnet-looking commands
    (IAC DO, IAC SB ... IAC SE), CR NUL, CR LF and every other byte."""
    rnd = random.Random(seed)
    out = bytearray(b"\xff\xfd\x01\xff\xfa\x18\x00\xff\xf0\r\x00\r\n\xff\xff")
    while len(out) < size:
        out += b"\xff" * rnd.randrange(1, 5) if rnd.random() < 0.5 else bytes([rnd.randrange(256)])
    return bytes(out[:size])


@pytest.fixture(scope="module")
def door_dir(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("sockets")
    door, temp, src = tmp / "door", tmp / "temp", tmp / "src"
    for d in (door, temp, src):
        d.mkdir()
    for d in (door, src):
        (d / "LEAFBIND.CFG").write_bytes(b"%s/\r\nYES\r\n" % str(temp).encode())
    (src / "bytes.bin").write_bytes(bytes_rich_in_ff())
    (src / "raw.scr").write_text('title "raw line"\ntheme "every byte"\ndate may 1995\n'
                                 'volume 4\nissue 1\nlevel 1 "Bytes" bytes.bin\n')
    subprocess.run([remotekit.LEAFBIND, "cm", "raw", str(door)], cwd=src, check=True, timeout=60,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return door


def tcp_door(door_dir, args):
    """The door on the accepted end of a loopback TCP connection: -h, or a
    DOOR32.SYS (comm type 2) after the other options."""
    listener = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(listener.getsockname())
    conn, _ = listener.accept()
    listener.close()
    fd = conn.fileno()
    if args and args[-1] == "door32":
        args = args[:-1] + ["-d" + remotekit.write_door32(str(door_dir), fd)]
    else:
        args = args + ["-h%d" % fd]
    door = subprocess.Popen([remotekit.LEAFDOOR, *args], cwd=door_dir, pass_fds=(fd,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    conn.close()
    return door, Caller(client)


@pytest.mark.parametrize("args", [["-r"], ["-r", "door32"]], ids=["handle", "door32"])
def test_raw_socket_download_to_rz_is_byte_identical(door_dir, tmp_path, args):
    if shutil.which("rz") is None:
        pytest.skip("rz missing")
    door, c = tcp_door(door_dir, args)
    rx = None
    try:
        first = c.until(CATALOG)
        assert b"\xff" not in first  # a raw line gets no telnet offers
        c.sock.sendall(b"1\r")
        c.until(ARTICLE_PROMPT)
        c.sock.sendall(b"1\r")
        c.until(b"Choose > ")
        c.sock.sendall(b"d\r")
        c.until(b"Enter choice ([ENTER]=Abort) : ")
        c.sock.sendall(b"5\r")
        c.until(b"Enter receive mode now\r\n")
        rx_dir = tmp_path / "rx"
        rx_dir.mkdir()
        rx = start_on_pipes(["rz", "-b", "-q", "-y"], cwd=rx_dir)
        if c.seen:
            rx.stdin.write(c.seen)
        fd = c.sock.fileno()
        relay = Relay(fd, fd, rx.stdout.fileno(), rx.stdin.fileno(), capture=True)
        relay.start()
        end = time.monotonic() + 60
        while not (b"Upload complete" in relay.captured or b"Upload failed" in relay.captured):
            assert time.monotonic() < end, bytes(relay.captured[-300:])
            time.sleep(0.05)
        relay.stop()
        assert b"Upload complete" in relay.captured, bytes(relay.captured[-300:])
        assert (rx_dir / "bytes.bin").read_bytes() == bytes_rich_in_ff()
        c.sock.close()  # the caller hangs up: the door ends as at a lost carrier
        assert door.wait(20) == 0
    finally:
        kill(rx)
        kill(door)
        c.sock.close()


IAC, SB, SE, WILL, DO, DONT = 0xFF, 0xFA, 0xF0, 0xFB, 0xFD, 0xFE
ECHO, TTYPE = 1, 24

# What the caller repeats, and what ends it so that the next key is a key.
FLOODS = {
    "do-every-option": (bytes(b for o in range(256) for b in (IAC, DO, o)), b""),
    "will-every-option": (bytes(b for o in range(256) for b in (IAC, WILL, o)), b""),
    # Each request turns the option over, so each one asks for an answer.
    "do-dont-echo": (bytes([IAC, DONT, ECHO, IAC, DO, ECHO]), b""),
    "endless-subnegotiation": (b"x" * 4096, bytes([IAC, SE])),
}


@pytest.mark.parametrize("flood", FLOODS)
def test_telnet_flood_keeps_memory_flat(door_dir, flood):
    """Telnet commands, over and over, from a caller who never reads: the
    replies the door cannot send are not kept, nor is a subnegotiation that
    never ends, and the door answers the caller afterwards."""
    pattern, trailer = FLOODS[flood]
    door, c = tcp_door(door_dir, [])
    try:
        c.until(CATALOG)
        time.sleep(0.2)
        before = remotekit.rss_kb(door.pid)
        if flood == "endless-subnegotiation":
            c.sock.sendall(bytes([IAC, SB, TTYPE]))
        chunk = pattern * (65536 // len(pattern))
        c.sock.setblocking(False)
        sent, peak = 0, before
        end = time.monotonic() + 3
        while time.monotonic() < end:
            try:
                # Whole commands in the end: a partial send goes on where it stopped.
                sent += c.sock.send(chunk[sent % len(chunk):])
            except BlockingIOError:
                time.sleep(0.005)
            peak = max(peak, remotekit.rss_kb(door.pid))
        assert door.poll() is None
        # The door kept reading the whole time: far more than any socket
        # buffer holds went in.
        assert sent > 16 << 20, sent
        assert peak - before < 8192, "memory grew from %d kB to %d kB" % (before, peak)
        print("%s: %d MB in 3 s, VmRSS %d -> %d kB" % (flood, sent >> 20, before, peak))
        # Once the caller reads again, the door is there and takes a key.
        c.sock.setblocking(True)
        c.sock.sendall(chunk[sent % len(chunk):] + trailer + b"q\r\n")
        c.sock.settimeout(30)
        while c.sock.recv(65536):
            pass
        assert door.wait(30) == 0
    finally:
        kill(door)
        c.sock.close()
