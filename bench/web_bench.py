#!/usr/bin/env python3
"""Writes the web edition of a directory of 500 magazines (the two example
issues, copied under 500 names) with the real leafbind and reports the
time, the time per magazine and the peak resident memory.

    bench/web_bench.py LEAFBIND
    e.g. bench/web_bench.py build/leafbind

Goal: well under a second a magazine; the figure to hold is 0.1 s.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MAGAZINES = 500
GOAL_PER_MAGAZINE = 0.1
ROOT = Path(__file__).resolve().parent.parent


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    leafbind = os.path.abspath(sys.argv[1])
    work = Path(tempfile.mkdtemp(prefix="leaf-web-bench-"))
    try:
        demo = work / "demo"
        subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(demo)], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, LEAFBIND=leafbind))
        mags = work / "mags"
        mags.mkdir()
        sources = [demo / "v001i001.mag", demo / "v001i002.mag"]
        for i in range(MAGAZINES):
            shutil.copy(sources[i % 2], mags / ("v%03di001.mag" % (i + 1)))
        start = time.perf_counter()
        r = subprocess.run([leafbind, "web", str(mags), str(work / "site")], cwd=demo,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seconds = time.perf_counter() - start
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        if r.returncode != 0:
            print(r.stdout.decode("cp437", "replace"), file=sys.stderr)
            return 1
        pages = sum(1 for _ in (work / "site").rglob("*.html"))
        size = sum(p.stat().st_size for p in (work / "site").rglob("*") if p.is_file())
        per = seconds / MAGAZINES
        print("web edition of %d magazines: %.2f s, %.1f ms a magazine, %d pages, %.1f MB written, "
              "peak RSS %.1f MB" % (MAGAZINES, seconds, per * 1000, pages, size / 1e6, peak_kb / 1024))
        ok = per < GOAL_PER_MAGAZINE
        print("goal %.0f ms a magazine: %s" % (GOAL_PER_MAGAZINE * 1000, "met" if ok else "MISSED"))
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
