#!/usr/bin/python3
"""Kermit throughput beside C-Kermit: our sender (send_driver, key 6) and
C-Kermit's own sender, each to C-Kermit receiving with the same settings
(window 15, packets of 1024, block check 2, no streaming), in the same run.

1. An unthrottled pty and relay: a random file, median of N runs each.
2. A relay carrying 38400 bit/s: line efficiency, file bytes per second
   against the line's 3840 characters a second.

Usage: LEAF_BINARY_DIR=build bench/kermit_bench.py [--mb 20] [--runs 3] [--slow-kb 100]
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
import kermit_run  # noqa: E402

SENDER = ["set file type binary", "set window 15", "set send packet-length 1024", "set streaming off",
          "set block-check 2"]


def once(src, who, **faults):
    dst = tempfile.mkdtemp(prefix="kb")
    try:
        res = kermit_run.run(src, dst, sender_settings=SENDER if who == "theirs" else None, timeout=600,
                             **faults)
        with open(src, "rb") as f:
            ok = res.complete and res.received == f.read()
        return res.seconds, ok, res.relay.forward_bytes
    finally:
        shutil.rmtree(dst, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=20)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--slow-kb", type=int, default=100)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kbench")
    try:
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            f.write(random.Random(1).randbytes(int(args.mb * 1_000_000)))
        size = os.path.getsize(big)
        rates = {}
        for who in ("ours", "theirs"):
            times = []
            for _ in range(args.runs):
                secs, ok, wire = once(big, who)
                if not ok:
                    print(f"{who}: transfer failed")
                times.append(secs)
            med = statistics.median(times)
            rates[who] = size / med / 1e6
            print(f"pty {who:6s}: {size} bytes, median {med:.3f} s, {rates[who]:.2f} MB/s, "
                  f"{wire} bytes on the line")
        print(f"pty ours/theirs: {rates['ours'] / rates['theirs']:.2f}")

        small = os.path.join(work, "slow.bin")
        with open(small, "wb") as f:
            f.write(random.Random(2).randbytes(args.slow_kb * 1000))
        for who in ("ours", "theirs"):
            secs, ok, wire = once(small, who, bps=38400)
            eff = os.path.getsize(small) / secs / 3840 * 100
            print(f"38400 {who:6s}: {secs:.1f} s, efficiency {eff:.1f} %, {wire} bytes on the line"
                  f"{'' if ok else ' (failed)'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
