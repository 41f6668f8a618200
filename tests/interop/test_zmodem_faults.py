"""Our ZMODEM sender to rz over a bad line (the seeded relay corrupts, drops
and stalls), and the two ways a transfer is cut short: the receiver
cancels, the sysop aborts. Whatever happens, "Upload complete" only ever
comes with a byte-identical file."""
import os
import pathlib
import random
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linekit  # noqa: E402
import zmodem_run  # noqa: E402

pytestmark = pytest.mark.skipif(zmodem_run.RZ is None or not os.path.exists(linekit.SEND_DRIVER),
                                reason="needs rz (lrzsz) and the send driver")

FAILURE_TEXTS = {
    "Cancel requested", "Too many errors received during protocol", "Timed out waiting for data",
    "Zmodem - never got proper handshake", "Zmodem - bad file position", "User aborted while waiting",
}


@pytest.fixture
def tmp_path():
    # A scratch directory of its own, removed whatever the outcome.
    top = pathlib.Path(tempfile.mkdtemp(prefix="zm"))
    yield top
    shutil.rmtree(top, ignore_errors=True)


def _send(tmp_path, size, data_seed, **kw):
    src = tmp_path / "src"
    dst = tmp_path / "dst"
    src.mkdir()
    dst.mkdir()
    data = random.Random(data_seed).randbytes(size)
    path = src / "faulty.bin"
    path.write_bytes(data)
    return zmodem_run.run(str(path), str(dst), timeout=80, **kw), data


def _sound(res, data):
    """The outcome is either a true success or a named failure."""
    if res.complete:
        assert res.received == data, "complete with a damaged file"
        assert res.returncode == 0
        assert res.stat("bytes") == len(data)
    else:
        assert res.line.startswith("Upload failed: "), (res.line, res.stats)
        assert res.line[len("Upload failed: "):] in FAILURE_TEXTS, res.line
        assert res.returncode == 1


@pytest.mark.parametrize("size,faults,must_complete", [
    (500_000, dict(corrupt=1 / 10000, seed=1), True),
    (200_000, dict(corrupt=1 / 1000, seed=2), True),
    (200_000, dict(corrupt=1 / 100, seed=3), False),
    (500_000, dict(drop=1 / 10000, seed=4), True),
    (300_000, dict(drop=1 / 2000, corrupt=1 / 2000, seed=5), False),
    (300_000, dict(corrupt=1 / 5000, both_ways=True, seed=6), False),
], ids=["corrupt-1e4", "corrupt-1e3", "corrupt-1e2", "drop-1e4", "drop-and-corrupt", "both-ways"])
def test_damaged_line(tmp_path, size, faults, must_complete):
    res, data = _send(tmp_path, size, faults["seed"], **faults)
    _sound(res, data)
    if must_complete:
        assert res.complete, (res.line, res.stats)
    if res.complete and (faults.get("corrupt", 0) >= 1 / 10000 or faults.get("drop")):
        # every repair was asked for with a ZRPOS and counted
        assert res.stat("blockerrors") > 0
        assert res.stat("totalerrors") >= res.stat("blockerrors")


@pytest.mark.parametrize("stalls", [[(100_000, 4)], [(480_000, 3)]], ids=["mid-file", "near-end"])
def test_stalled_line(tmp_path, stalls):
    res, data = _send(tmp_path, 500_000, 7, stalls=stalls)
    _sound(res, data)
    assert res.complete, (res.line, res.stats)


def test_receiver_cancels_mid_file(tmp_path):
    # rz, told to stop, sends the cancel sequence and removes its file.
    res, data = _send(tmp_path, 400_000, 8, bps=38400, rz_wait=15, during=(1.0, lambda rx: rx.terminate()))
    assert res.line == "Upload failed: Cancel requested", (res.line, res.stats)
    assert res.seconds < 15
    assert res.received != data


def test_sysop_abort(tmp_path):
    res, data = _send(tmp_path, 400_000, 9, bps=115200, rz_wait=15, driver_opts=["--abort-after-ms", "800"])
    assert res.line == "Upload failed: User aborted while waiting", (res.line, res.stats)
    assert res.seconds < 8
    # The receiver heard the cancel sequence and gave up by itself.
    assert res.rz_returncode not in (None, 0, -9)
    assert res.received != data
