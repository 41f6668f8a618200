#!/usr/bin/python3
"""The web edition's picture for the README and the sysop's guide: the
example magazines' site, written by leafbind web, and one page of it as
headless chromium shows it (the screen and the choices below it).

    tools/web_snapshot.py LEAFBIND DEMODIR OUTDIR

DEMODIR is what examples/build.sh made; the picture is OUTDIR/web-page.png.
tools/snapshots.sh runs it. Needs chromium and python3-websocket.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "fixtures" / "web"))
from chromekit import Chrome  # noqa: E402

PAGE = "v001i001-mag/menu.html"


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    leafbind, demo, out = sys.argv[1:]
    with tempfile.TemporaryDirectory() as tmp:
        site = Path(tmp) / "site"
        r = subprocess.run([os.path.abspath(leafbind), "web", ".", str(site)], cwd=demo,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            print(r.stdout.decode("cp437", "replace"), file=sys.stderr)
            return 1
        chrome = Chrome()
        try:
            problems = chrome.load((site / PAGE).as_uri())
            if problems:
                print("web_snapshot: %s" % problems, file=sys.stderr)
                return 1
            height = int(chrome.evaluate("document.documentElement.scrollHeight"))
            png = chrome.screenshot(720, height)
        finally:
            chrome.close()
    Path(out, "web-page.png").write_bytes(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
