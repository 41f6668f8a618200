#!/usr/bin/python3
"""ZMODEM throughput: our sender (send_driver, menu key 5) beside lrzsz's
sz, both sending to rz in the same run over the same kind of line.

    LEAF_BINARY_DIR=build /usr/bin/python3 bench/zmodem_bench.py [--quick]

1. Unthrottled pty pair (sender on the pty, rz on pipes, the line kit's
   relay between): ours on the descriptor it was given, ours with its tty
   opened anew the way the door opens a COM port, and sz.
2. TCP loopback: ours as a telnet line (through a telnet client relay),
   ours and sz on a plain socket.
3. Through a relay carrying 38400 bit/s that takes up to 64 KB from the
   sender at once (a deep buffer ahead of the receiver, as a modem or a
   telnet path has), ours (told the line's speed, as the door is) and sz
   side by side, 64 KB and 1 MB of text: bytes the sender put on the line,
   time efficiency (file bytes per second against the 3840 characters a
   second the line can carry), the errors our sender counted, and the
   ZFIN frames each sent.
Figures are medians of several runs (the paced line: one run each).

    --slow-kb a,b size of the paced files in KB (64,1024); --slow-only
                  skips 1 and 2; --hold N the relay's buffer (65536)
    --kinds a,b   corpus kinds for the paced line (text by default)
"""
import os
import random
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import zmodem_run  # noqa: E402

SZ = shutil.which("sz")


def text_file(n):
    rng = random.Random(7)
    words = [b"the", b"magazine", b"caf\x82", b"na\x8bve", b"\xb3", b"door", b"issue", b"sysop", b"modem",
             b"article", b"\xc4\xc4\xc4", b"BBS", b"download"]
    out = bytearray()
    while len(out) < n:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(5, 12)))
        out += line + b"\r\n"
    return bytes(out[:n])


def measure(data, runs, **kw):
    top = tempfile.mkdtemp(prefix="zb")
    try:
        src = os.path.join(top, "bench.bin")
        with open(src, "wb") as f:
            f.write(data)
        times = []
        wire = []
        for i in range(runs):
            dst = os.path.join(top, "d%d" % i)
            os.mkdir(dst)
            res = zmodem_run.run(src, dst, timeout=600, **kw)
            if res.received != data:
                return None, "FAILED (%s)" % (res.line or "no file"), 0
            times.append(res.seconds)
            wire.append(res.relay.forward_bytes if res.relay is not None else 0)
            shutil.rmtree(dst, ignore_errors=True)
        return statistics.median(times), "", statistics.median(wire)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def row(label, secs, note, _wire, size):
    if secs is None:
        print("  %-34s %s" % (label, note))
        return None
    rate = size / secs / 1e6
    print("  %-34s %8.3f s  %8.1f MB/s %s" % (label, secs, rate, note))
    return rate


def main():
    quick = "--quick" in sys.argv
    size = 5_000_000 if quick else 20_000_000
    runs = 3
    data = random.Random(1).randbytes(size)
    sz = [SZ, "-b", "-q"] if SZ else None

    if "--slow-only" in sys.argv:
        return slow(sz)
    print("pty pair, unthrottled, %d random bytes (median of %d)" % (size, runs))
    ours = row("ours (descriptor as given)", *measure(data, runs), size)
    opened = row("ours (tty opened like a COM port)", *measure(data, runs, driver_opts=["--open-tty"]), size)
    theirs = row("sz -b", *measure(data, runs, sender=sz), size) if sz else None
    if theirs:
        print("  ours/sz: %.2f (as given), %.2f (opened)" % ((ours or 0) / theirs, (opened or 0) / theirs))

    print("TCP loopback, %d random bytes (median of %d)" % (size, runs))
    tn = row("ours, telnet line", *measure(data, runs, telnet=True), size)
    raw = row("ours, plain socket", *measure(data, runs, tcp=True), size)
    theirs = row("sz -b, plain socket", *measure(data, runs, tcp=True, sender=sz), size) if sz else None
    if theirs:
        print("  ours/sz: %.2f (telnet), %.2f (plain)" % ((tn or 0) / theirs, (raw or 0) / theirs))

    slow(sz)


def paced_run(payload, sender, hold):
    """One run through the relay at 38400 bit/s: (seconds, note, bytes on
    the line, errors our sender counted or None, ZFIN frames sent)."""
    top = tempfile.mkdtemp(prefix="zb")
    try:
        src = os.path.join(top, "bench.bin")
        with open(src, "wb") as f:
            f.write(payload)
        dst = os.path.join(top, "d")
        os.mkdir(dst)
        res = zmodem_run.run(src, dst, timeout=1200, sender=sender, bps=38400, hold=hold, capture=True,
                             driver_opts=["--speed", "38400"])
        if res.received != payload:
            return None, "FAILED (%s)" % (res.line or "no file"), 0, None, 0
        fins = bytes(res.relay.captured).count(ZFIN_HEADER)
        errors = res.stat("totalerrors") if sender is None else None
        return res.seconds, "", res.relay.forward_bytes, errors, fins
    finally:
        shutil.rmtree(top, ignore_errors=True)


# A hex ZFIN header as it goes on the line (ZPAD ZPAD ZDLE 'B' then "08").
ZFIN_HEADER = b"**\x18B08"


def slow(sz):
    sizes = [int(k) * 1024 for k in args_text("--slow-kb", "64,1024").split(",")]
    wanted = args_text("--kinds", "text").split(",")
    hold = args_value("--hold", 65536)
    print("relay at 38400 bit/s (3840 characters a second) holding up to %d bytes ahead of the receiver "
          "(one run each): bytes on the line (sender to receiver), time efficiency, errors counted, ZFIN sent"
          % hold)
    for n in sizes:
        for name, payload in corpus.kinds(n) + [("cp437 text", text_file(n))]:
            if name not in wanted:
                continue
            got = {}
            for who, snd in (("ours", None), ("sz", sz)):
                if who == "sz" and not sz:
                    continue
                got[who] = paced_run(payload, snd, hold)
            cells = []
            for who, (secs, note, wire, errors, fins) in got.items():
                if secs is None:
                    cells.append("%s %s" % (who, note))
                    continue
                extra = "" if errors is None else " errors %d" % errors
                cells.append("%s %8d %5.1f %%%s ZFIN %d" % (who, wire, n / secs / 3840 * 100, extra, fins))
            ratio = ""
            if all(v[0] is not None for v in got.values()) and "sz" in got:
                ratio = "  ours/sz bytes %.4f, efficiency %.3f" % (got["ours"][2] / got["sz"][2],
                                                                  got["sz"][0] / got["ours"][0])
            print("  %-7s %-11s %s%s" % ("%dK" % (n // 1024), name, "  ".join(cells), ratio), flush=True)


def args_value(flag, default):
    return int(args_text(flag, str(default)))


def args_text(flag, default):
    if flag in sys.argv:
        return sys.argv[sys.argv.index(flag) + 1]
    return default


if __name__ == "__main__":
    main()
