"""Our XMODEM and YMODEM senders through a damaging line (seeded relay):
corrupted, dropped and stalled bytes end either in a true copy reported
"Upload complete" or in "Upload failed: " with a status text. A receiver
that cancels and the sysop's ESC end with the matching texts.

The lrzsz receivers pause about a second for every damaged block, so the
files here are small; most cases use shorter waits than the door's (about
3 s instead of 10 s, --reply-wait-ticks 55) so that a hopeless run ends in
seconds. One stall case keeps the door's own waits."""
import os

import pytest

from xymodem_kit import G_RECEIVER, assert_sound_failure_or_copy, in_parallel, need, transfer

SHORT = ["--reply-wait-ticks", "55", "--handshake-wait-ticks", "55"]
RX = ["rx", "-q", "out.bin"]
RXC = ["rx", "-c", "-q", "out.bin"]
RB = ["rb", "-q", "-y"]

# label, key, receiver, out name, size, relay faults, driver args, padding block
FAULTS = [
    ("crc corrupt 1/1000", "1", RXC, "out.bin", 8192, dict(seed=1, corrupt=1 / 1000), SHORT, 128),
    ("checksum corrupt 1/1000", "1", RX, "out.bin", 8192, dict(seed=2, corrupt=1 / 1000), SHORT, 128),
    ("1K corrupt 1/10000", "2", RXC, "out.bin", 65536, dict(seed=3, corrupt=1 / 10000), SHORT, 1024),
    ("ymodem corrupt 1/10000", "3", RB, "ARTICLE1.TXT", 65536, dict(seed=4, corrupt=1 / 10000), SHORT, None),
    ("ymodem corrupt 1/1000", "3", RB, "ARTICLE1.TXT", 4096, dict(seed=5, corrupt=1 / 1000), SHORT, None),
    ("1K drops", "2", RXC, "out.bin", 32768, dict(seed=6, drop=1 / 10000), SHORT, 1024),
    ("ymodem drops", "3", RB, "ARTICLE1.TXT", 16384, dict(seed=7, drop=1 / 5000), SHORT, None),
    ("both ways corrupt", "1", RXC, "out.bin", 8192, dict(seed=8, corrupt=1 / 2000, both_ways=True), SHORT, 128),
    ("crc stall 5 s", "1", RXC, "out.bin", 8192, dict(seed=9, stalls=[(3000, 5.0)]), SHORT, 128),
    ("ymodem stall 12 s, door waits", "3", RB, "ARTICLE1.TXT", 16384, dict(seed=10, stalls=[(5000, 12.0)]), [], None),
]


def test_damaged_lines_never_pass_a_wrong_file():
    need("rx", "rb")
    jobs = []
    datas = []
    for label, key, rcv, out_name, size, relay, args, block in FAULTS:
        data = os.urandom(size)
        datas.append(data)
        jobs.append(lambda k=key, d=data, r=rcv, o=out_name, rl=relay, a=args:
                    transfer(k, d, r, out_name=o, relay=rl, driver_args=a, timeout=150))
    outs = in_parallel(jobs, workers=len(jobs))
    for (label, _, _, _, _, _, _, block), data, out in zip(FAULTS, datas, outs):
        print(label, out.result, "%.1fs" % out.seconds, "corrupted", out.relay.corrupted,
              "dropped", out.relay.dropped, out.stderr.splitlines()[-1])
        assert_sound_failure_or_copy(out, data, block)
    # The damage was real, and mostly survived.
    assert sum(o.relay.corrupted + o.relay.dropped for o in outs) > 10
    assert sum(o.result == "Upload complete" for o in outs) >= len(outs) // 2


@pytest.mark.parametrize("key,mode", [("1", "x"), ("2", "x"), ("3", "y")])
def test_receiver_cancels_mid_file(key, mode):
    need()
    args = [mode, "--cancel-after", "3"] + (["--out", "out.bin"] if mode == "x" else [])
    out = transfer(key, os.urandom(40000), G_RECEIVER + args, out_name="out.bin")
    assert out.result == "Upload failed: Cancel requested", out.stderr
    assert "cancelled on purpose" in out.receiver_err


@pytest.mark.parametrize("key,receiver", [("1", RXC), ("3", RB)])
def test_sysop_escape_cancels_the_receiver(key, receiver):
    need("rx", "rb")
    out = transfer(key, os.urandom(200000), receiver, out_name="out.bin", relay=dict(bps=38400),
                   driver_args=["--abort-after-ms", "1500"], timeout=60, receiver_grace=15)
    assert out.result == "Upload failed: User aborted while waiting", out.stderr
    assert out.seconds < 10
    # The receiver was told: it gave up on its own.
    assert out.receiver_rc not in (None, 0), out.receiver_err
