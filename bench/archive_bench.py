#!/usr/bin/python3
"""LZH archive service against its peers.

  bench/archive_bench.py BUILD_DIR [--quick] [--no-callgrind]

Prints, for a 20,000,000-byte man-page text (zcat of /usr/share/man/man1):
  - -lh1- decode: our extraction (lzh_tool x) against `lhasa tq` of the same
    archive, wall time (best of 3) and, unless --no-callgrind, instructions
    under callgrind per output byte;
  - -lh1- encode throughput in memory: ours (lzh_tool bench) against jLHA's
    in-process encoder (Writer.java --bench), best of 3;
  - packed size, ours against jLHA -lh1-, for man pages and for each kind
    of file of the benchmarks' corpus (bench/corpus.py: text, article,
    three styles of ANSI art, binary, random) at two sizes, with the worst
    ratio of each kind;
  - peak RSS of lzh_tool adding and extracting the 20 MB member
    (/usr/bin/time -v);
  - the coder's pruning (PrunePercent) against its own exhaustive setting
    on the 20 MB text and on 20 MB of each style of CP437 ANSI art: for each
    setting the packed size, the share of the default's gap to the
    exhaustive size that it takes, and its encode speed beside jLHA's on
    the same file, all from one run (--no-prune leaves this out).
--quick uses 2,000,000 bytes instead.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JLHA = "/usr/share/java/jlha.jar"
WRITER = os.path.join(SRC, "tests", "interop", "archive", "Writer.java")
sys.path.insert(0, os.path.join(SRC, "tests", "interop"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus as bench_corpus  # noqa: E402
from archive_kit import man_text  # noqa: E402

# Sizes of the corpus files packed by both coders: an article, a long one.
CORPUS_SIZES = (30_000, 200_000)


def best_time(cmd, reps=3, **kw):
    best = None
    for _ in range(reps):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best


def callgrind_instructions(cmd, cwd=None):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    m = re.search(rb"Collected : (\d+)", r.stderr)
    return int(m.group(1)) if m else None


def peak_rss_kb(cmd):
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return int(m.group(1)) if m else None


def jlha_bench(path):
    out = subprocess.run(["java", "-cp", JLHA, WRITER, "--bench", path, "3"], check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    vals = dict(line.split() for line in out.splitlines() if line.strip())
    return int(vals["packed"]), float(vals["mbps"])


PRUNE_SETTINGS = (50, 30, 25, 20, 15, 10, -1)  # 50: the default; -1: exhaustive


def our_bench(tool, path, prune=None, reps=3):
    cmd = [tool, "bench", path, str(reps)] + ([str(prune)] if prune is not None else [])
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout.decode()
    vals = dict(line.split() for line in out.splitlines() if line.strip())
    return int(vals["packed"]), float(vals["encode_mbps"]), float(vals["decode_mbps"])


def prune_table(tool, work, text, size):
    files = [("text", text)]
    for style in range(3):
        p = os.path.join(work, "art%d.ans" % style)
        with open(p, "wb") as f:
            f.write(bench_corpus.ansi_art(size, style=style))
        files.append(("art style %d" % style, p))
    print("coder pruning (PrunePercent; 50 is the default, -1 exhaustive), %d bytes each:" % size)
    for name, path in files:
        j_packed, j_enc = jlha_bench(path)
        rows = {p: our_bench(tool, path, p, reps=2) for p in PRUNE_SETTINGS}
        default, exhaustive = rows[50][0], rows[-1][0]
        print("  %s: exhaustive %d bytes, default %d (%.2f %% more); jLHA %d bytes at %.1f MB/s"
              % (name, exhaustive, default, 100.0 * (default - exhaustive) / exhaustive, j_packed, j_enc))
        for p in PRUNE_SETTINGS:
            packed, enc, _ = rows[p]
            taken = (default - packed) / (default - exhaustive) if default != exhaustive else 0.0
            print("    %3d: %9d bytes, takes %5.1f %% of the gap, %5.1f MB/s = %.2fx jLHA"
                  % (p, packed, 100.0 * taken, enc, enc / j_enc))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    quick = "--quick" in sys.argv
    use_callgrind = "--no-callgrind" not in sys.argv
    tool = os.path.join(build, "tests", "lzh_tool")
    size = 2_000_000 if quick else 20_000_000
    work = tempfile.mkdtemp(prefix="archive_bench_")
    try:
        text = os.path.join(work, "man.txt")
        with open(text, "wb") as f:
            f.write(man_text(size))
        arc = os.path.join(work, "man.lzh")
        subprocess.run([tool, "a", arc, text], check=True, stderr=subprocess.DEVNULL)
        out = os.path.join(work, "out")
        os.mkdir(out)
        packed = os.path.getsize(arc)
        print("input: %d bytes of man-page text, our archive %d bytes (%.2f %%)" % (size, packed, 100.0 * packed / size))

        ours = best_time([tool, "x", arc, out])
        lhasa = best_time(["lhasa", "tq", arc])
        print("decode: ours (lzh_tool x) %.3f s, lhasa tq %.3f s, ours/lhasa %.2f" % (ours, lhasa, ours / lhasa))
        if use_callgrind and shutil.which("valgrind"):
            i_ours = callgrind_instructions([tool, "x", arc, out])
            i_lhasa = callgrind_instructions(["lhasa", "tq", arc])
            print("decode instructions per byte: ours %.1f, lhasa %.1f" % (i_ours / size, i_lhasa / size))

        o_packed, o_enc, o_dec = our_bench(tool, text)
        j_packed, j_enc = jlha_bench(text)
        print("encode in memory: ours %.1f MB/s, jLHA %.1f MB/s, ratio %.2f" % (o_enc, j_enc, o_enc / j_enc))
        print("decode in memory: ours %.1f MB/s" % o_dec)

        corpus = {"man-text 20 MB" if not quick else "man-text 2 MB": text}
        for name, page in (("bash.1 roff", "/usr/share/man/man1/bash.1.gz"), ("ls.1 roff", "/usr/share/man/man1/ls.1.gz")):
            if os.path.exists(page):
                p = os.path.join(work, name.split()[0] + ".txt")
                with gzip.open(page) as f, open(p, "wb") as g:
                    g.write(f.read())
                corpus[name] = p
        p = os.path.join(work, "small.txt")
        with open(p, "wb") as f:
            f.write(man_text(3000))
        corpus["3 KB text"] = p
        for n in CORPUS_SIZES:
            for kind, data in bench_corpus.kinds(n):
                p = os.path.join(work, "%s-%d" % (kind.replace(" ", "_"), n))
                with open(p, "wb") as f:
                    f.write(data)
                corpus["%s %d KB" % (kind, n // 1000)] = p
        print("packed size, -lh1- (ours vs jLHA's encoder):")
        worst = {}
        for name, path in corpus.items():
            o = our_bench(tool, path)[0] if path != text else o_packed
            j = jlha_bench(path)[0] if path != text else j_packed
            print("  %-24s %10d %10d  ours/jLHA %.4f" % (name, o, j, o / j))
            kind = name.rsplit(" ", 2)[0] if name[-2:] == "KB" and name[0].isalpha() else name
            worst[kind] = max(worst.get(kind, 0), o / j)
        print("worst ours/jLHA by kind: " + ", ".join("%s %.4f" % kv for kv in worst.items()))

        if "--no-prune" not in sys.argv:
            prune_table(tool, work, text, size)

        rss_add = peak_rss_kb([tool, "a", os.path.join(work, "rss.lzh"), text])
        rss_x = peak_rss_kb([tool, "x", arc, out])
        print("peak RSS: adding %d KB, extracting %d KB" % (rss_add, rss_x))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
