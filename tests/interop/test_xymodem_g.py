"""YMODEM-G. Debian has no YMODEM-G receiver, so tests/interop/
ymodem_g_receiver.py (written from the published description) is the judge:
first it is proven against lrzsz's own YMODEM-G sender (`sb -k` answers a
"G"), then it receives from ours. Streaming has no retry: any damage must
end in "Upload failed: ", never in "Upload complete" with a damaged file."""
import os
import shutil
import subprocess
import tempfile

import pytest

import linekit
from xymodem_kit import (ARTICLE, G_RECEIVER, Line, assert_complete_window, assert_sound_failure_or_copy,
                         in_parallel, need, transfer)

SIZES = [0, 1, 127, 128, 129, 1023, 1024, 1025]


def sb_to_receiver(data, args=(), relay=None):
    """lrzsz's sb -k on a pty, our strict receiver on pipes."""
    work = tempfile.mkdtemp(prefix="gproof_")
    try:
        wire = Line(work, data, "PROOF.BIN", G_RECEIVER + ["g"] + list(args), relay)
        rx = wire.rx
        snd = subprocess.Popen(["sb", "-q", "-k", wire.src], stdin=wire.slave, stdout=wire.slave,
                               stderr=subprocess.DEVNULL, cwd=work)
        try:
            rx.wait(timeout=30)
        except subprocess.TimeoutExpired:
            linekit.kill(rx)
        err = rx.stderr.read().decode()
        linekit.kill(snd)
        wire.close()
        return err, wire.received("PROOF.BIN")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_receiver_is_proven_against_lrzsz():
    need("sb")
    datas = [os.urandom(n) for n in (0, 1, 1025, 300000)] + [ARTICLE]
    def proof(d):
        # sb flushes its output when it ends, which on a pty now and then
        # throws away its last bytes (even the EOT of a short file): such a
        # run is repeated, it says nothing about the receiver.
        for _ in range(3):
            err, got = sb_to_receiver(d)
            if "received PROOF.BIN" in err or "line closed" not in err:
                break
        return err, got

    results = in_parallel([lambda d=d: proof(d) for d in datas])
    for data, (err, got) in zip(datas, results):
        # sb may lose its end-of-batch block on a pty (it flushes its output
        # at the end); the file itself must be complete and exact.
        assert "received PROOF.BIN %d" % len(data) in err, err
        assert got == data


def test_receiver_refuses_a_damaged_stream():
    need("sb")
    err, got = sb_to_receiver(os.urandom(200000), relay=dict(seed=3, corrupt=1 / 20000))
    assert "receiver failed: " in err, err
    assert got is None


def test_ours_to_the_strict_receiver():
    need()
    datas = [os.urandom(n) for n in SIZES] + [os.urandom(1 << 20), ARTICLE]
    outs = in_parallel([lambda d=d: transfer("4", d, G_RECEIVER + ["g"]) for d in datas])
    for data, out in zip(datas, outs):
        assert out.result == "Upload complete", (len(data), out.stderr, out.receiver_err)
        assert "kind=YmodemG" in out.stderr
        assert out.received == data
        assert out.receiver_rc == 0, out.receiver_err
        assert "batch complete, 1 file(s)" in out.receiver_err
        assert_complete_window(out, len(data))


FAULTS = [
    ("corrupt 1/100000", 1 << 20, dict(seed=11, corrupt=1 / 100000), []),
    ("corrupt 1/1000", 65536, dict(seed=12, corrupt=1 / 1000), []),
    ("drops", 1 << 20, dict(seed=13, drop=1 / 200000), []),
    ("stall past the receiver's time-out", 65536, dict(seed=14, stalls=[(20000, 5.0)]), ["--timeout", "2"]),
]


def test_damage_ends_in_failure_never_in_a_wrong_file():
    need()
    datas = [os.urandom(size) for _, size, _, _ in FAULTS]
    outs = in_parallel([lambda d=d, r=relay, a=args: transfer("4", d, G_RECEIVER + ["g"] + a, relay=r, timeout=60)
                        for d, (_, _, relay, args) in zip(datas, FAULTS)])
    for (label, _, _, _), data, out in zip(FAULTS, datas, outs):
        print(label, out.result, out.relay.corrupted, out.relay.dropped, out.receiver_err.strip())
        assert_sound_failure_or_copy(out, data)
        if out.relay.corrupted or out.relay.dropped or "stall" in label:
            assert out.result.startswith("Upload failed: "), (label, out.stderr)


def test_receiver_cancel_and_sysop_escape():
    need()
    cancel = transfer("4", os.urandom(100000), G_RECEIVER + ["g", "--cancel-after", "5"])
    assert cancel.result == "Upload failed: Cancel requested", cancel.stderr
    esc = transfer("4", os.urandom(400000), G_RECEIVER + ["g"], relay=dict(bps=38400),
                   driver_args=["--abort-after-ms", "1500"], timeout=60, receiver_grace=40)
    assert esc.result == "Upload failed: Cancel requested", esc.stderr
    assert esc.seconds < 10
    assert "sender cancelled" in esc.receiver_err


def test_every_sender_on_a_port_opened_like_the_door():
    # The door opens its COM port itself (non-blocking, TtyPort); the other
    # tests hand the sender an inherited descriptor.
    need("rx", "rb")
    data = os.urandom(100000)
    cases = [("1", ["rx", "-c", "-q", "out.bin"], "out.bin"), ("2", ["rx", "-c", "-q", "out.bin"], "out.bin"),
             ("3", ["rb", "-q", "-y"], "ARTICLE1.TXT"), ("4", G_RECEIVER + ["g"], "ARTICLE1.TXT")]
    outs = in_parallel([lambda k=k, r=r, o=o: transfer(k, data, r, out_name=o, driver_args=["--open-tty"])
                        for k, r, o in cases])
    for (key, _, _), out in zip(cases, outs):
        assert out.result == "Upload complete", (key, out.stderr)
        assert out.received[:len(data)] == data, key
        assert_complete_window(out, len(data))
