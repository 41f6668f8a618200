#!/usr/bin/env python3
"""Compiles a generated magazine of 1,000 articles (about 20 MB) with the real
leafbind and reports the time and the peak resident memory; with the
compile_bench binary (a -DLEAF_BENCH=ON build) it also times the archive
coder alone on the same bytes.

    bench/compile_bench.py LEAFBIND [COMPILE_BENCH]
    e.g. bench/compile_bench.py build/leafbind build/bench/compile_bench

Goals: peak RSS under 16 MB; compile time within 1.5x of the coder alone.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ARTICLES = 1000
ARTICLE_BYTES = 20_000
WORDS = ("the board caller modem message night sysop file door line and of to a in is "
         "echo mail hour network phone bill upload download bulletin menu screen").split()


def make_workspace(root):
    rng = random.Random(1994)
    (root / "text").mkdir(parents=True)
    (root / "tmp").mkdir()
    (root / "LEAFBIND.CFG").write_bytes(b"tmp\r\nyes\r\n")
    script = ['title "benchmark gazette"', 'theme "a thousand articles"', "date june 1994",
              "volume 1", "issue 1", 'level 1 "Everything"']
    total = 0
    for i in range(ARTICLES):
        lines, size = [], 0
        while size < ARTICLE_BYTES:
            line = " ".join(rng.choice(WORDS) for _ in range(12))
            lines.append(line)
            size += len(line) + 2
        data = ("\r\n".join(lines) + "\r\n").encode()
        total += len(data)
        name = "a%04d.txt" % i
        (root / "text" / name).write_bytes(data)
        script.append('level 2 "Article %d" text\\%s author "Bench"' % (i, name))
    (root / "big.scr").write_bytes(("\r\n".join(script) + "\r\n").encode())
    return total


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    leafbind = os.path.abspath(sys.argv[1])
    bench = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    root = Path(tempfile.mkdtemp(prefix="leaf-compile-bench-"))
    try:
        total = make_workspace(root)
        print("articles: %d, %.1f MB" % (ARTICLES, total / 1e6))
        runs = []
        for _ in range(3):
            (root / "v001i001.mag").unlink(missing_ok=True)
            t0 = time.monotonic()
            proc = subprocess.run(["/usr/bin/time", "-f", "%M", leafbind, "cm", "big"], cwd=root,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, check=True)
            elapsed = time.monotonic() - t0
            rss_kb = int(proc.stderr.decode().strip().splitlines()[-1])
            runs.append((elapsed, rss_kb))
        runs.sort()
        elapsed, rss_kb = runs[1]
        size = (root / "v001i001.mag").stat().st_size
        print("leafbind cm: %.2f s (median of 3), peak RSS %.1f MB, magazine %.1f MB (%.1f %%)"
              % (elapsed, rss_kb / 1024, size / 1e6, 100.0 * size / total))
        print("  goal peak RSS < 16 MB: %s" % ("met" if rss_kb < 16 * 1024 else "NOT met"))
        if bench:
            out = subprocess.run([bench, "--benchmark_filter=BM_(ArchiveCoderAlone|CompileMagazine)",
                                  "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                                  "--benchmark_format=csv"],
                                 env=dict(os.environ, LEAF_COMPILE_BENCH_DIR=str(root)),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout.decode()
            medians = {}
            for line in out.splitlines():
                if "_median" in line:
                    cells = line.split(",")
                    name = cells[0].strip('"').split("/")[0].replace("_median", "")
                    medians[name] = float(cells[3])  # real_time, ms
            alone = medians.get("BM_ArchiveCoderAlone")
            whole = medians.get("BM_CompileMagazine")
            if alone and whole:
                print("archive coder alone: %.2f s; in-process compile: %.2f s; ratio %.2f (goal <= 1.5)"
                      % (alone / 1000, whole / 1000, whole / alone))
                print("leafbind process / coder alone: %.2f" % (elapsed / (alone / 1000)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
