#!/usr/bin/python3
"""Throughput of our XMODEM-family senders beside lrzsz's own senders, to
the same receiver in the same run, and line efficiency through a relay that
carries 38400 bit/s.

    /usr/bin/python3 bench/transfer_xymodem.py [BUILD_DIR] [--runs N] [--quick]

Unthrottled: our sender (send_driver on the slave of a pty, opening it anew
non-blocking the way the door opens its COM port: --open-tty) or lrzsz's
(sx, sx -k, sb -k) -> linekit relay -> receiver on pipes (rx -c, rb, and
tests/interop/ymodem_g_receiver.py for YMODEM-G). Time is from the start of
the sender until the receiver's file has reached the full length (lrzsz's
senders may linger at the end, see PEERS.md). Median of N runs.

Efficiency: file bytes / (seconds from the first byte on the line to the
complete file x 3840 bytes a second).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "interop"))
import linekit  # noqa: E402
import xymodem_kit  # noqa: E402

G_RECEIVER = xymodem_kit.G_RECEIVER + ["g"]


def one_run(sender_cmd, receiver_cmd, data, out_name, bps=0):
    work = tempfile.mkdtemp(prefix="xybench_")
    wire = xymodem_kit.Line(work, data, "BENCH.BIN", receiver_cmd, {"bps": bps})
    relay = wire.relay
    cmd = [c if c != "{FILE}" else wire.src for c in sender_cmd]
    start = time.monotonic()
    snd = subprocess.Popen(cmd, stdin=wire.slave, stdout=wire.slave, stderr=subprocess.DEVNULL, cwd=work)
    path = os.path.join(wire.rdir, out_name)
    first = None
    done = None
    deadline = start + 600
    while time.monotonic() < deadline:
        if first is None and relay.forward_bytes > 0:
            first = time.monotonic()
        try:
            if os.path.getsize(path) >= len(data):
                done = time.monotonic()
                break
        except OSError:
            pass
        time.sleep(0.002)
    linekit.kill(snd)
    linekit.kill(wire.rx)
    wire.close()
    ok = False
    if done is not None:
        # rb writes the file as it goes; wait for the receiver's last write.
        with open(path, "rb") as f:
            ok = f.read()[:len(data)] == data
    subprocess.run(["rm", "-rf", work])
    if not ok:
        return None, None
    return done - start, done - (first or start)


def median_run(runs, *args, **kw):
    totals, lines = [], []
    for _ in range(runs):
        t, l = one_run(*args, **kw)
        if t is None:
            return None, None
        totals.append(t)
        lines.append(l)
    return statistics.median(totals), statistics.median(lines)


def main():
    args = [a for a in sys.argv[1:]]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    quick = "--quick" in args
    if quick:
        args.remove("--quick")
    build = os.path.abspath(args[0]) if args else os.path.join(ROOT, "build")
    driver = os.path.join(build, "send_driver")
    mb = 1 << 20
    big = 1 * mb if quick else 4 * mb
    pairs = [
        # label, ours, theirs, receiver, out name, size
        ("XMODEM CRC", [driver, "1", "{FILE}", "--open-tty"], ["sx", "-q", "{FILE}"], ["rx", "-c", "-q", "out.bin"], "out.bin",
         256 * 1024),
        ("XMODEM-1K", [driver, "2", "{FILE}", "--open-tty"], ["sx", "-q", "-k", "{FILE}"], ["rx", "-c", "-q", "out.bin"],
         "out.bin", big),
        ("YMODEM", [driver, "3", "{FILE}", "--open-tty"], ["sb", "-q", "-k", "{FILE}"], ["rb", "-q", "-y"], "BENCH.BIN", big),
        ("YMODEM-G", [driver, "4", "{FILE}", "--open-tty"], ["sb", "-q", "-k", "{FILE}"], G_RECEIVER, "BENCH.BIN", big),
    ]
    print("Unthrottled pty pair, median of %d runs (time to the complete file):" % runs)
    for label, ours, theirs, receiver, out_name, size in pairs:
        data = os.urandom(size)
        to, _ = median_run(runs, ours, receiver, data, out_name)
        tt, _ = median_run(runs, theirs, receiver, data, out_name)
        if to is None or tt is None:
            print("  %-10s %8d bytes: a run failed (ours %s, theirs %s)" % (label, size, to, tt))
            continue
        print("  %-10s %8d bytes: ours %6.2f s %8.2f MB/s | lrzsz %6.2f s %8.2f MB/s | ours/theirs %.2f"
              % (label, size, to, size / to / 1e6, tt, size / tt / 1e6, tt / to))

    size = 64 * 1024 if quick else 256 * 1024
    print("Relay at 38400 bit/s, %d bytes (line efficiency from the first byte on the line):" % size)
    for label, ours, receiver, out_name in [
        ("YMODEM-G", [driver, "4", "{FILE}", "--open-tty", "--speed", "38400"], G_RECEIVER, "BENCH.BIN"),
        ("XMODEM-1K", [driver, "2", "{FILE}", "--open-tty", "--speed", "38400"], ["rx", "-c", "-q", "out.bin"], "out.bin"),
        ("YMODEM", [driver, "3", "{FILE}", "--open-tty", "--speed", "38400"], ["rb", "-q", "-y"], "BENCH.BIN"),
    ]:
        data = os.urandom(size)
        total, line = median_run(1, ours, receiver, data, out_name, bps=38400)
        if total is None:
            print("  %-10s failed" % label)
            continue
        print("  %-10s %6.2f s on the line, efficiency %.1f %%" % (label, line, size / (line * 3840) * 100))


if __name__ == "__main__":
    main()
