#!/usr/bin/python3
"""ZMODEM throughput: our sender (send_driver, menu key 5) beside lrzsz's
sz, both sending to rz in the same run over the same kind of line.

    LEAF_BINARY_DIR=build /usr/bin/python3 bench/zmodem_bench.py [--quick]

1. Unthrottled pty pair (sender on the pty, rz on pipes, the line kit's
   relay between): ours on the descriptor it was given, ours with its tty
   opened anew the way the door opens a COM port, and sz.
2. TCP loopback: ours as a telnet line (through a telnet client relay),
   ours and sz on a plain socket.
3. Line efficiency through the relay carrying 38400 bit/s: file bytes per
   second against the 3840 characters a second the line can carry, for a
   CP437 text and for random bytes (random data needs about 3 % escapes).
Figures are medians of several runs.
"""
import os
import random
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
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
        for i in range(runs):
            dst = os.path.join(top, "d%d" % i)
            os.mkdir(dst)
            res = zmodem_run.run(src, dst, timeout=600, **kw)
            if res.received != data:
                return None, "FAILED (%s)" % (res.line or "no file")
            times.append(res.seconds)
            shutil.rmtree(dst, ignore_errors=True)
        return statistics.median(times), ""
    finally:
        shutil.rmtree(top, ignore_errors=True)


def row(label, secs, note, size):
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

    n = 40_000 if quick else 150_000
    print("relay at 38400 bit/s (3840 characters a second), %d bytes, one run each" % n)
    for name, payload in (("CP437 text", text_file(n)), ("random", random.Random(2).randbytes(n))):
        for who, kw in (("ours", {}), ("sz", {"sender": sz})):
            if who == "sz" and not sz:
                continue
            secs, note = measure(payload, 1, bps=38400, **kw)
            if secs is None:
                print("  %-22s %s" % (who + " " + name, note))
                continue
            eff = n / secs / 3840 * 100
            print("  %-22s %7.2f s  %6.1f %% of the line" % (who + ", " + name, secs, eff))


if __name__ == "__main__":
    main()
