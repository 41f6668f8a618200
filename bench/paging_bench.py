#!/usr/bin/python3
"""An article paged to a remote caller who answers every "Continue": over a
TCP loopback connection (the caller's telnet client, answering with CR LF)
beside the same article over a local socket pair. Each page costs a
round trip on both, so TCP must not add a stall of its own (delayed
acknowledgements of small writes held back by Nagle's algorithm, a sleep
in the drain wait). Goal: TCP time / local time <= 1.2.

Usage: bench/paging_bench.py [--leafbind PATH] [--leafdoor PATH] [--kb N]
       (default paths: $LEAFBIND, $LEAFDOOR, else build/; default 1024 KB).
"""
import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller_output  # noqa: E402

CATALOG_PROMPT = b"(1-1,Q=Quit) : "
ARTICLE_PROMPT = b"Enter article to view (1-1,Q=Quit) : "
CHOOSE = b"Choose > "
CONTINUE = b"Continue ([N]o,[Enter]=Yes) ? "
AFTER_ARTICLE = b"[ENTER]=Returns to menu,[D]=Download Article > "


def build(leafbind, root, kb):
    # Ordinary 70-column lines: a "Continue" prompt every page.
    line = b"The quick brown fox jumps over the lazy dog, again and again, page by.\r\n"
    return caller_output.build_site(leafbind, root, line * (kb * 1024 // len(line)), "paging")


class Caller:
    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()

    def until(self, *markers, timeout=300):
        """Reads until one of the markers ends what has arrived since the
        last call; returns it."""
        end = time.monotonic() + timeout
        start = len(self.buf)
        while True:
            if len(self.buf) > start:
                for m in markers:
                    if self.buf.endswith(m):
                        return m
            if time.monotonic() > end:
                raise SystemExit("timed out; got %r" % bytes(self.buf[-200:]))
            r, _, _ = select.select([self.sock], [], [], 0.5)
            if r:
                data = self.sock.recv(65536)
                if not data:
                    raise SystemExit("the door closed the line")
                self.buf += data


def session(leafdoor, door, mode):
    if mode == "tcp":
        lst = socket.create_server(("127.0.0.1", 0))
        client = socket.create_connection(lst.getsockname())
        server, _ = lst.accept()
        lst.close()
        enter = b"\r\n"  # what a telnet client sends for Enter
    else:
        server, client = socket.socketpair()
        enter = b"\r"
    with open(os.path.join(door, "DOOR32.SYS"), "w") as f:
        f.write("2\r\n%d\r\n115200\r\nBench\r\n1\r\nA\r\nA\r\n10\r\n60\r\n1\r\n1\r\n" % server.fileno())
    proc = subprocess.Popen([leafdoor, "-dDOOR32.SYS"], cwd=door, pass_fds=(server.fileno(),),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    server.close()
    c = Caller(client)
    try:
        c.until(CATALOG_PROMPT)
        client.sendall(b"1" + enter)
        c.until(ARTICLE_PROMPT)
        client.sendall(b"1" + enter)
        c.until(CHOOSE)
        start = time.monotonic()
        client.sendall(enter)
        pages = 0
        while c.until(CONTINUE, AFTER_ARTICLE) == CONTINUE:
            pages += 1
            client.sendall(enter)
        took = time.monotonic() - start
        client.sendall(enter)
        c.until(ARTICLE_PROMPT)
        client.sendall(b"q" + enter)
        c.until(CATALOG_PROMPT)
        client.sendall(b"q" + enter)
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
        client.close()
    return took, pages


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--leafbind", default=os.environ.get("LEAFBIND", os.path.join(here, "..", "build", "leafbind")))
    ap.add_argument("--leafdoor", default=os.environ.get("LEAFDOOR", os.path.join(here, "..", "build", "leafdoor")))
    ap.add_argument("--kb", type=int, default=1024)
    a = ap.parse_args()
    root = tempfile.mkdtemp(prefix="paging_bench.")
    try:
        door = build(a.leafbind, root, a.kb)
        times = {}
        for mode in ("local", "tcp"):
            runs = sorted(session(a.leafdoor, door, mode) for _ in range(3))
            times[mode], pages = runs[1]
            print("%-5s: %d KB article, %d pages, %.2f s (median of 3)" % (mode, a.kb, pages, times[mode]))
        ratio = times["tcp"] / times["local"]
        print("tcp / local = %.2f (goal <= 1.2)" % ratio)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS" if ratio <= 1.2 else "FAIL")
    return 0 if ratio <= 1.2 else 1


if __name__ == "__main__":
    sys.exit(main())
