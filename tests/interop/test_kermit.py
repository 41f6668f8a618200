"""Our Kermit sender to C-Kermit (windows and long packets, and its own
defaults) and to G-Kermit (no windows): files of awkward sizes and contents
arrive byte for byte; both take the CRC block check that the Send-Init
proposes, and a damaged line to either ends with the file intact or with a
failure line, never with "Upload complete" and a wrong file."""
import os
import random
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kermit_run  # noqa: E402
import linekit  # noqa: E402

pytestmark = pytest.mark.skipif(kermit_run.CKERMIT is None or kermit_run.GKERMIT is None
                                or not os.path.exists(linekit.SEND_DRIVER),
                                reason="needs C-Kermit, G-Kermit and the send driver")


def _random(n, seed):
    return random.Random(seed).randbytes(n)


def _controls(n):
    # Every control and its eighth-bit image, the prefix characters (plain
    # and with the eighth bit), runs that repeat counts take, DEL and 0xFF.
    unit = bytes(range(0, 32)) + bytes(range(128, 160)) + b"#~&Y\xa3\xfe\xa6\x7f\xff" + b"\x00" * 200 \
        + b"#" * 100 + b"~" * 97 + b"\x8d" * 5 + b"\x01\r\n"
    return (unit * (n // len(unit) + 1))[:n]


def _article():
    # A CP437 article: box drawing, accents, CR LF lines, a form feed and a
    # Ctrl-Z at the end.
    rng = random.Random(3)
    lines = []
    for _ in range(300):
        words = [bytes(rng.choice(b"abcdefghij\x82\x85\x8a\x94\x81\x87\xa4") for _ in range(rng.randint(1, 9)))
                 for _ in range(rng.randint(3, 12))]
        lines.append(b"\xb3 " + b" ".join(words) + b" \xb3")
    return b"\xc9" + b"\xcd" * 40 + b"\xbb\r\n" + b"\r\n".join(lines) + b"\r\n\x0c\x1a"


CASES = {
    "empty": b"",
    "one": b"K",
    "b94": _random(94, 1),
    "b95": _random(95, 2),
    "k1024": _random(1024, 3),
    "k1025": _random(1025, 4),
    "mb1": _random(1_000_000, 5),
    "controls": _controls(60_000),
    "article": _article(),
}


@pytest.fixture
def dirs():
    yield from linekit.scratch_dirs("km")


def _send(dirs, name, data, **kw):
    src, dst = dirs
    path = src / (name + ".txt")
    path.write_bytes(data)
    # A date in the past, so that a receiver that keeps it shows it.
    os.utime(path, (981173106, 981173106))
    return kermit_run.run(str(path), str(dst), **kw)


@pytest.mark.parametrize("name", list(CASES))
def test_ckermit_windows(dirs, name):
    data = CASES[name]
    res = _send(dirs, name, data, timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats, res.message)
    assert res.received == data
    assert res.received_name.lower() == name + ".txt"
    assert res.receiver_returncode == 0
    assert res.stat("bytes") == len(data)
    assert res.stat("blockerrors") == 0
    assert res.stat("kind") == "Kermit"
    # C-Kermit dates the file from the attribute packet.
    assert res.received_mtime == 981173106


@pytest.mark.parametrize("name", ["empty", "mb1", "controls"])
def test_ckermit_defaults(dirs, name):
    # C-Kermit as it comes: streaming on, its own window and packet length.
    data = CASES[name]
    res = _send(dirs, name, data, settings=kermit_run.DEFAULTS, timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats, res.message)
    assert res.received == data


@pytest.mark.parametrize("name", list(CASES))
def test_gkermit(dirs, name):
    data = CASES[name]
    res = _send(dirs, name, data, receiver="gkermit", timeout=60)
    assert res.line == "Upload complete", (res.line, res.stats, res.message)
    assert res.received == data
    assert res.receiver_returncode == 0


@pytest.mark.parametrize("receiver", ["ckermit", "gkermit"])
def test_status_window_readouts(dirs, receiver):
    # Both receivers take the proposed type 3 check (G-Kermit takes no type
    # 2, which used to leave it on the 6-bit sum).
    res = _send(dirs, "window", CASES["k1025"], receiver=receiver, driver_opts=["--show-window"], timeout=60,
                capture=True)
    assert res.line == "Upload complete"
    screen = "\n".join(res.window)
    assert "Kermit" in screen and "CrcKermit" in screen, screen
    # The Send-Init's check field (the eighth data character) says 3.
    sent = bytes(res.relay.captured)
    assert sent[:1] == b"\x01" and sent[3:4] == b"S", sent[:40]
    assert sent[4 + 7:4 + 8] == b"3", sent[:40]


FAULTS = [
    ("corrupt-1e4", "mb1", dict(seed=1, corrupt=1 / 10000)),
    ("corrupt-1e4b", "mb1", dict(seed=3, corrupt=1 / 10000)),
    ("corrupt-1e3", "k100", dict(seed=4, corrupt=1 / 1000)),
    ("drop", "mb1", dict(seed=2, drop=1 / 2000)),
    ("stalls", "mb1", dict(seed=1, stalls=[(100_000, 2), (600_000, 3)])),
    ("both-ways", "k100", dict(seed=5, corrupt=1 / 3000, both_ways=True)),
]


# G-Kermit takes no windows and says nothing of a damaged packet: each one
# costs the sender's wait through silence, so smaller files.
GK_FAULTS = [
    ("gk-corrupt-1e4", "k100", dict(seed=1, corrupt=1 / 10000)),
    ("gk-corrupt-5e4", "k30", dict(seed=4, corrupt=1 / 2000)),
    ("gk-drop", "k100", dict(seed=2, drop=1 / 5000)),
    ("gk-both-ways", "k30", dict(seed=5, corrupt=1 / 3000, both_ways=True)),
]


@pytest.mark.parametrize("label,name,faults", FAULTS + GK_FAULTS, ids=[f[0] for f in FAULTS + GK_FAULTS])
def test_damaged_line(dirs, label, name, faults):
    sizes = {"k30": 30_000, "k100": 100_000}
    data = CASES[name] if name in CASES else _random(sizes[name], 9)
    if label.startswith("gk-"):
        faults = dict(faults, receiver="gkermit")
    res = _send(dirs, label, data, timeout=75, **faults)
    if res.line == "Upload complete":
        assert res.received == data
    else:
        assert res.line.startswith("Upload failed: "), (res.line, res.stats)
    # Each of these lines is bad but usable: the file gets through.
    assert res.line == "Upload complete", (label, res.line, res.stats, res.message)
