#!/usr/bin/env python3
"""Compiles a generated magazine of 1,000 articles (about 20 MB) with the real
leafbind and reports the time and the peak resident memory; with the
compile_bench binary (a -DLEAF_BENCH=ON build) it also times the archive
coder alone on the same bytes.

    bench/compile_bench.py LEAFBIND [COMPILE_BENCH]
    e.g. bench/compile_bench.py build/leafbind build/bench/compile_bench

Goals: peak RSS under 16 MB; compile time within 1.5x of the coder alone.

    bench/compile_bench.py cp LEAFBIND [COUNTS]
    e.g. bench/compile_bench.py cp build/leafbind 10,100,1000

"leafbind cp" of 10, 100 and 1000 magazines (compiled by leafbind from
CP437 articles, menus and ANSI screens), each count timed (best of 3) and
per magazine, beside jLHA (tests/interop/archive/Writer.java) packing the
same files -lh1- into one archive in the same run.
Goals: 1000 magazines in at most 0.5x jLHA's time; the time per magazine
flat from 10 to 1000.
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


JLHA = "/usr/share/java/jlha.jar"
WRITER = Path(__file__).resolve().parent.parent / "tests" / "interop" / "archive" / "Writer.java"
MAGAZINE_KINDS = 8  # distinct magazines compiled, then copied to the count


def make_magazines(root, leafbind, count):
    """count magazines in root, v001i001.mag onwards: MAGAZINE_KINDS
    compiled ones, each a few articles, a menu screen and an ANSI screen,
    copied round under the issue numbers."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import corpus as bench_corpus
    src = root / "src"
    (src / "tmp").mkdir(parents=True)
    (src / "LEAFBIND.CFG").write_bytes(b"tmp\r\nyes\r\n")
    built = []
    for k in range(MAGAZINE_KINDS):
        (src / ("a%d.txt" % k)).write_bytes(bench_corpus.article(6000 + 1500 * k, seed=k))
        (src / ("b%d.txt" % k)).write_bytes(bench_corpus.article(3000 + 700 * k, seed=100 + k))
        (src / ("s%d.ans" % k)).write_bytes(bench_corpus.ansi_art(4000 + 500 * k, style=k % 3, seed=k))
        script = ['title "The Night Shift Gazette"', 'theme "issue %d"' % k, "date june 1994",
                  "volume 1", "issue %d" % (k + 1), "introduction s%d.ans none" % k,
                  'level 1 "Stories"',
                  'level 2 "The long one" a%d.txt author "Ed"' % k,
                  'level 2 "The short one" b%d.txt menu s%d.ans' % (k, k)]
        (src / "m.scr").write_bytes(("\r\n".join(script) + "\r\n").encode())
        subprocess.run([leafbind, "cm", "m"], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        mag = src / ("v001i%03d.mag" % (k + 1))
        built.append(mag.read_bytes())
        mag.unlink()
    work = root / "pub"
    (work / "tmp").mkdir(parents=True)
    (work / "LEAFBIND.CFG").write_bytes(b"tmp\r\nyes\r\n")
    for i in range(count):
        (work / ("v%03di%03d.mag" % (1 + i // 1000, 1 + i % 1000))).write_bytes(built[i % len(built)])
    return work


def cp_main(leafbind, counts):
    root = Path(tempfile.mkdtemp(prefix="leaf-cp-bench-"))
    have_jlha = os.path.exists(JLHA) and shutil.which("java")
    try:
        print("leafbind cp: count, best of 3, per magazine; jLHA -lh1- on the same files")
        rows = []
        for count in counts:
            work = make_magazines(root / str(count), leafbind, count)
            best = None
            for _ in range(3):
                for p in work.glob("*.pub"):
                    p.unlink()
                t0 = time.monotonic()
                subprocess.run([leafbind, "cp"], cwd=work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, check=True)
                dt = time.monotonic() - t0
                best = dt if best is None else min(best, dt)
            pub = next(work.glob("*.pub"))
            files = sorted(str(p) for p in work.glob("*.mag")) + sorted(str(p) for p in (work / "tmp").iterdir())
            jbest = None
            if have_jlha:
                for _ in range(3):
                    out = root / ("j%d.lzh" % count)
                    out.unlink(missing_ok=True)
                    t0 = time.monotonic()
                    subprocess.run(["java", "-cp", JLHA, str(WRITER), str(out), "-lh1-"] + files,
                                   stdout=subprocess.DEVNULL, check=True)
                    dt = time.monotonic() - t0
                    jbest = dt if jbest is None else min(jbest, dt)
            jsize = (root / ("j%d.lzh" % count)).stat().st_size if have_jlha else 0
            rows.append((count, best))
            print("  %5d magazines: ours %.3f s (%.2f ms each, %d bytes); jLHA %s; ours/jLHA %s"
                  % (count, best, 1000 * best / count, pub.stat().st_size,
                     "%.3f s (%d bytes)" % (jbest, jsize) if jbest else "not installed",
                     "%.2f (goal <= 0.5)" % (best / jbest) if jbest else "-"))
            shutil.rmtree(root / str(count), ignore_errors=True)
        if len(rows) > 1:
            first, last = rows[0], rows[-1]
            print("  time per magazine, %d against %d: %.2fx (flat: about 1)"
                  % (last[0], first[0], (last[1] / last[0]) / (first[1] / first[0])))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "cp":
        counts = [int(c) for c in sys.argv[3].split(",")] if len(sys.argv) > 3 else [10, 100, 1000]
        return cp_main(os.path.abspath(sys.argv[2]), counts)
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
