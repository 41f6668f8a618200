#!/usr/bin/python3
"""Kermit beside its peers, in the same run: our sender (send_driver, key 6),
C-Kermit's sender and G-Kermit's sender, each to C-Kermit receiving
(window 15, packets of 1024, no streaming) and to G-Kermit receiving.
C-Kermit's sender is told what ours does by default (window 15, packets of
1024, block check 3, no streaming) and `set delay 0`: by default it waits
a second before it sends, which a comparison would measure as slowness.

1. An unthrottled pty and relay: a random file, median of N runs each, to
   C-Kermit.
2. A relay carrying 38400 bit/s, for each kind of file: bytes the sender
   put on the line and time efficiency (file bytes per second against the
   line's 3840 characters a second).

Usage: LEAF_BINARY_DIR=build bench/kermit_bench.py [--mb 20] [--runs 3] [--slow-kb 64]
       [--kinds text,random,...] [--no-pty]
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
sys.path.insert(0, HERE)
import corpus  # noqa: E402
import kermit_run  # noqa: E402

CKERMIT_SENDER = ["set file type binary", "set window 15", "set send packet-length 1024", "set streaming off",
                  "set block-check 3", "set delay 0"]
SENDERS = ("ours", "C-Kermit", "G-Kermit")
RECEIVERS = ("C-Kermit", "G-Kermit")


def once(src, who, receiver="C-Kermit", **faults):
    dst = tempfile.mkdtemp(prefix="kb")
    try:
        kw = dict(receiver="gkermit" if receiver == "G-Kermit" else "ckermit", timeout=900)
        if who == "C-Kermit":
            kw["sender_settings"] = CKERMIT_SENDER
        elif who == "G-Kermit":
            kw["gkermit_sender"] = True
        res = kermit_run.run(src, dst, **kw, **faults)
        with open(src, "rb") as f:
            ok = res.complete and res.received == f.read()
        return res.seconds, ok, res.relay.forward_bytes
    finally:
        shutil.rmtree(dst, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=20)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--slow-kb", type=int, default=64)
    ap.add_argument("--kinds", default="text,article,ansi colour runs,binary,random")
    ap.add_argument("--no-pty", action="store_true")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kbench")
    try:
        if not args.no_pty:
            big = os.path.join(work, "big.bin")
            with open(big, "wb") as f:
                f.write(random.Random(1).randbytes(int(args.mb * 1_000_000)))
            size = os.path.getsize(big)
            rates = {}
            for who in ("ours", "C-Kermit"):
                times = []
                for _ in range(args.runs):
                    secs, ok, wire = once(big, who)
                    if not ok:
                        print(f"{who}: transfer failed")
                    times.append(secs)
                med = statistics.median(times)
                rates[who] = size / med / 1e6
                print(f"pty {who:8s}: {size} bytes, median {med:.3f} s, {rates[who]:.2f} MB/s, "
                      f"{wire} bytes on the line")
            print(f"pty ours/C-Kermit: {rates['ours'] / rates['C-Kermit']:.2f}")

        n = args.slow_kb * 1024
        wanted = args.kinds.split(",")
        print(f"38400 bit/s, {n} bytes a file: bytes on the line (sender to receiver), time efficiency")
        for name, data in corpus.kinds(n):
            if name not in wanted:
                continue
            src = os.path.join(work, "slow.bin")
            with open(src, "wb") as f:
                f.write(data)
            for receiver in RECEIVERS:
                got = {}
                for who in SENDERS:
                    secs, ok, wire = once(src, who, receiver, bps=38400)
                    got[who] = (wire, n / secs / 3840 * 100, ok)
                row = "  ".join(f"{who} {w:7d} {e:5.1f} %{'' if ok else ' FAILED'}" for who, (w, e, ok) in got.items())
                ratio = got["ours"][0] / got["C-Kermit"][0]
                print(f"  {name:17s} to {receiver:8s}: {row}  ours/C-Kermit bytes {ratio:.3f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
