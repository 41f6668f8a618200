"""Our ZMODEM sender to lrzsz's rz over a clean line: files of every
awkward size and content, rz's escaping and window options, the door's
COM-port way of opening the tty, and a telnet connection over TCP."""
import os
import random
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linekit  # noqa: E402
import zmodem_run  # noqa: E402

pytestmark = pytest.mark.skipif(zmodem_run.RZ is None or not os.path.exists(linekit.SEND_DRIVER),
                                reason="needs rz (lrzsz) and the send driver")


def _random(n, seed):
    return random.Random(seed).randbytes(n)


def _nasty(n):
    # ZDLE, XON, XOFF, DLE, their high-bit forms, 0xFF, CR after "@" and
    # the lead-ins of frames.
    unit = bytes([0x18, 0x11, 0x13, 0x10, 0x98, 0x91, 0x93, 0x90, 0xFF, 0xFF, 0x7F,
                  0x40, 0x0D, 0xC0, 0x8D, 0x2A, 0x2A, 0x18, 0x42, 0x0D, 0x8A, 0x00])
    return (unit * (n // len(unit) + 1))[:n]


def _article():
    # A CP437 article: box drawing, accents, CR LF lines, a form feed and a
    # Ctrl-Z at the end, as DOS writers leave them.
    lines = []
    rng = random.Random(3)
    for i in range(400):
        words = [bytes(rng.choice(b"abcdefghij\x82\x85\x8a\x94\x81") for _ in range(rng.randint(1, 9)))
                 for _ in range(rng.randint(3, 12))]
        lines.append(b"\xb3 " + b" ".join(words) + b" \xb3")
    return b"\xc9" + b"\xcd" * 40 + b"\xbb\r\n" + b"\r\n".join(lines) + b"\r\n\x0c\x1a"


CASES = {
    "empty": b"",
    "one": b"Z",
    "k1023": _random(1023, 1),
    "k1024": _random(1024, 2),
    "k1025": _random(1025, 3),
    "mb1": _random(1_000_000, 4),
    "mb20": _random(20_000_000, 5),
    "nasty": _nasty(70_000),
    "article": _article(),
}


@pytest.fixture
def dirs():
    yield from linekit.scratch_dirs("zm")


def _send(dirs, name, data, **kw):
    src, dst = dirs
    path = src / (name + ".txt")
    path.write_bytes(data)
    res = zmodem_run.run(str(path), str(dst), **kw)
    return res, path


@pytest.mark.parametrize("name", list(CASES))
def test_files_arrive_byte_identical(dirs, name):
    data = CASES[name]
    res, path = _send(dirs, name, data, timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats)
    assert res.returncode == 0
    assert res.received == data
    assert res.stat("bytes") == len(data)
    assert res.stat("blockerrors") == 0
    assert res.stat("kind") == "Zmodem"
    # rz dates the file from the ZFILE header.
    assert res.received_mtime == int(os.stat(path).st_mtime)


@pytest.mark.parametrize("opts", [["-e"], ["-w", "2048"], ["--windowsize", "1024"], ["-B", "4096"],
                                  ["-e", "-w", "4096", "-B", "2048"]])
def test_rz_options(dirs, opts):
    data = _nasty(30_000) + _random(300_000, 8)
    res, _ = _send(dirs, "opts", data, rz_opts=opts, timeout=60)
    assert res.line == "Upload complete", (opts, res.line, res.stats)
    assert res.received == data


def test_door_opened_tty(dirs):
    # The door opens a COM port itself, non-blocking, rather than taking
    # the BBS's descriptor.
    data = _random(20_000_000, 9)
    res, _ = _send(dirs, "opened", data, driver_opts=["--open-tty"], timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats)
    assert res.received == data


@pytest.mark.parametrize("name", ["empty", "k1025", "nasty", "article", "mb1"])
def test_telnet_connection(dirs, name):
    data = CASES[name]
    res, _ = _send(dirs, "tn" + name, data, telnet=True, timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats)
    assert res.received == data


def test_telnet_with_escaped_controls(dirs):
    data = _nasty(50_000) + _random(200_000, 10)
    res, _ = _send(dirs, "tnesc", data, telnet=True, rz_opts=["-e"], timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats)
    assert res.received == data
