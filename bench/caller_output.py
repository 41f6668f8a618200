#!/usr/bin/python3
"""How fast a 64 KB article reaches a remote caller.

1. On a TCP loopback connection (DOOR32.SYS comm type 2): the door's output
   is paced only by the kernel, so the article must arrive at least 20 times
   faster than a 115200 bit/s line would carry it.
2. On a pty, through a relay that reads from the door's line no faster than
   a 9600 bit/s line carries characters (ten bits each): the time must be
   within 5 % of 64 KB x 10 / 9600 s, i.e. the door keeps the line busy.

Usage: bench/caller_output.py [--leafbind PATH] [--leafdoor PATH] [--baud N]
       [--skip-relay] (default paths: $LEAFBIND, $LEAFDOOR, else build/).
"""
import argparse
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ARTICLE_BYTES = 64 * 1024
CATALOG_PROMPT = b"(1-1,Q=Quit) : "
ARTICLE_PROMPT = b"Enter article to view (1-1,Q=Quit) : "
CHOOSE = b"Choose > "
AFTER_ARTICLE = b"[ENTER]=Returns to menu,[D]=Download Article > "


def build_site(leafbind, root, article, theme):
    """A door directory holding one magazine whose only article is
    `article` (bytes); returns the door directory."""
    door, temp, src = (os.path.join(root, d) for d in ("door", "temp", "src"))
    for d in (door, temp, src):
        os.makedirs(d)
    for d in (door, src):
        with open(os.path.join(d, "LEAFBIND.CFG"), "wb") as f:
            f.write(("%s/\r\nNO\r\n" % temp).encode())
    with open(os.path.join(src, "big.txt"), "wb") as f:
        f.write(article)
    with open(os.path.join(src, "bench.scr"), "w") as f:
        f.write('title "bench"\ntheme "%s"\ndate may 1995\nvolume 9\nissue 9\n'
                'level 1 "Big Article" big.txt\n' % theme)
    r = subprocess.run([leafbind, "cm", "bench", door], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if not os.path.exists(os.path.join(door, "v009i009.mag")):
        sys.exit("leafbind failed:\n" + r.stdout.decode("cp437", "replace"))
    return door


def build(leafbind, root):
    # Sixteen long lines: no page prompt interrupts the article.
    line = (b"The quick brown fox jumps over the lazy dog. " * 100)[:4094] + b"\r\n"
    return build_site(leafbind, root, line * (ARTICLE_BYTES // len(line)), "speed")


class Line:
    """The caller's end; `rate` limits reading to that many bytes a second."""

    def __init__(self, read, write, fd, rate=None):
        self.read, self.write, self.fd, self.rate = read, write, fd, rate
        self.buf = bytearray()
        self.taken = 0
        self.t0 = time.monotonic()

    def pace_from_now(self):
        self.t0 = time.monotonic()
        self.taken = 0

    def until(self, marker, timeout=120):
        """Reads until marker has arrived after what was seen so far."""
        start = len(self.buf)
        end = time.monotonic() + timeout
        while marker not in self.buf[max(0, start - len(marker)):]:
            if time.monotonic() > end:
                raise SystemExit("timed out waiting for %r; got %r" % (marker, bytes(self.buf[-200:])))
            want = 65536
            if self.rate:
                allowed = int((time.monotonic() - self.t0) * self.rate) - self.taken
                if allowed <= 0:
                    time.sleep(0.002)
                    continue
                want = min(want, allowed)
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if not r:
                continue
            data = self.read(want)
            if not data:
                raise SystemExit("the door closed the line")
            self.taken += len(data)
            self.buf += data


def session(leafdoor, door, mode, baud):
    if mode == "tcp":
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        client = socket.create_connection(lst.getsockname())
        server, _ = lst.accept()
        lst.close()
        with open(os.path.join(door, "DOOR32.SYS"), "w") as f:
            f.write("2\r\n%d\r\n115200\r\nBench\r\n1\r\nA\r\nA\r\n10\r\n60\r\n1\r\n1\r\n" % server.fileno())
        argv = [leafdoor, "-dDOOR32.SYS"]
        handed = server
        line = Line(client.recv, client.sendall, client.fileno())
    else:
        master, slave = pty.openpty()
        argv = [leafdoor, "-h%d" % slave, "-b%d" % baud]
        handed = slave
        line = Line(lambda n: os.read(master, n), lambda b: os.write(master, b), master, baud / 10.0)
    fd = handed.fileno() if hasattr(handed, "fileno") else handed
    proc = subprocess.Popen(argv, cwd=door, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if hasattr(handed, "close"):
        handed.close()
    else:
        os.close(handed)
    try:
        line.until(CATALOG_PROMPT)
        line.write(b"1\r")
        line.until(ARTICLE_PROMPT)  # no introduction screen
        line.write(b"1\r")
        line.until(CHOOSE)
        line.pace_from_now()
        before = len(line.buf)
        start = time.monotonic()
        line.write(b"\r")
        line.until(AFTER_ARTICLE)
        took = time.monotonic() - start
        carried = len(line.buf) - before
        line.write(b"\r")
        line.until(ARTICLE_PROMPT)
        line.write(b"q\r")
        line.until(CATALOG_PROMPT)
        line.write(b"q\r")
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
    return took, carried, proc.returncode


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--leafbind", default=os.environ.get("LEAFBIND", os.path.join(here, "..", "build", "leafbind")))
    ap.add_argument("--leafdoor", default=os.environ.get("LEAFDOOR", os.path.join(here, "..", "build", "leafdoor")))
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--skip-relay", action="store_true")
    a = ap.parse_args()
    root = tempfile.mkdtemp(prefix="caller_output.")
    ok = True
    try:
        door = build(a.leafbind, root)
        line115 = ARTICLE_BYTES * 10 / 115200
        runs = sorted(session(a.leafdoor, door, "tcp", 0)[0] for _ in range(3))
        took = runs[1]
        print("socket: 64 KB article in %.3f s (median of 3); a 115200 bit/s line needs %.2f s: "
              "%.1fx faster (goal >= 20x)" % (took, line115, line115 / took))
        ok &= line115 / took >= 20
        if not a.skip_relay:
            took, carried, code = session(a.leafdoor, door, "pty", a.baud)
            ideal = ARTICLE_BYTES * 10 / a.baud
            print("relay at %d bit/s: %d bytes in %.2f s; 64 KB x 10 / %d = %.2f s: %+.2f %% "
                  "(goal within 5 %%)" % (a.baud, carried, took, a.baud, ideal, (took / ideal - 1) * 100))
            ok &= abs(took / ideal - 1) <= 0.05
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
