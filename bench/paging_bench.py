#!/usr/bin/python3
"""An article paged to a remote caller who answers every "Continue", over a
TCP loopback connection (a telnet client, answering with CR LF), a Unix
socket pair and a pty, beside a reference pager that sends the same pages
and prompts with one write a page, on the same three lines, in the same run.

Measured: the door's CPU time (user + system, the scheduler's figure) per MB of article
while it pages, against the reference's. Goal: door / reference <= 1.5 on
each line. Also: the door's wall time on each line within 1.5x of the
reference's: the door adds no stall of its own (delayed acknowledgements of
small writes held back by Nagle's algorithm, a sleep in the drain wait),
which would cost tens of milliseconds a page, many times the reference.

The door and the reference run pinned to one CPU, the caller to another.

Usage: bench/paging_bench.py [--leafbind PATH] [--leafdoor PATH] [--kb N]
       [--runs N] [--lines tcp,unix,pty] [--wrap "strace -c -o FILE"]
       (default paths: $LEAFBIND, $LEAFDOOR, else build/; default 1024 KB, 3 runs).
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
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller_output  # noqa: E402

CATALOG_PROMPT = b"(1-1,Q=Quit) : "
ARTICLE_PROMPT = b"Enter article to view (1-1,Q=Quit) : "
CHOOSE = b"Choose > "
CONTINUE = b"Continue ([N]o,[Enter]=Yes) ? "
AFTER_ARTICLE = b"[ENTER]=Returns to menu,[D]=Download Article > "
LINES_PER_PAGE = 24

# The reference pager: the article's pages as the door pages them (a page is
# the lines up to the 23rd line end, the prompt after it, the prompt rubbed
# out when the caller answers), each page and its prompt in one write.
REFERENCE = r'''
import os, socket, sys
fd, path, sock = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "sock"
CONTINUE = b"Continue ([N]o,[Enter]=Yes) ? "
text = open(path, "rb").read()
pages, at, lines = [], 0, 0
for i, b in enumerate(text):
    if b == 10:
        lines += 1
        if lines == %d:
            pages.append(text[at:i + 1])
            at, lines = i + 1, 0
tail = text[at:]
s = socket.socket(fileno=fd) if sock else None
def send(b):
    if s:
        s.sendall(b)
    else:
        while b:
            b = b[os.write(fd, b):]
def enter():
    while True:
        data = s.recv(4096) if s else os.read(fd, 4096)
        if not data:
            sys.exit(0)
        if b"\r" in data:
            return
send(b"Choose > ")
enter()
send(b"\f")
erase = b"\b \b" * 30
for n, page in enumerate(pages):
    send((erase if n else b"") + page + CONTINUE)
    enter()
send((erase if pages else b"") + tail + b"\r\n\r\n[ENTER]=Returns to menu,[D]=Download Article > ")
enter()
''' % (LINES_PER_PAGE - 1)


def build(leafbind, root, kb):
    # Ordinary 70-column lines: a "Continue" prompt every page.
    line = b"The quick brown fox jumps over the lazy dog, again and again, page by.\r\n"
    article = line * (kb * 1024 // len(line))
    door = caller_output.build_site(leafbind, root, article, "paging")
    path = os.path.join(root, "article.txt")
    with open(path, "wb") as f:
        f.write(article)
    return door, path, len(article)


def cpu_seconds(pid):
    # The scheduler's own count of the time on a CPU (user and kernel), in
    # nanoseconds: the clock ticks of /proc/<pid>/stat are too coarse for a
    # pager that needs milliseconds a megabyte.
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


class Caller:
    def __init__(self, read, write, fd):
        self.read, self.write, self.fd = read, write, fd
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
            r, _, _ = select.select([self.fd], [], [], 0.5)
            if r:
                data = self.read(65536)
                if not data:
                    raise SystemExit("the line closed")
                self.buf += data
                if len(self.buf) > (1 << 20):
                    del self.buf[: len(self.buf) - 4096]
                    start = 0


def open_line(mode):
    """(the far end handed to the door or reference, the caller, Enter)."""
    if mode == "tcp":
        lst = socket.create_server(("127.0.0.1", 0))
        client = socket.create_connection(lst.getsockname())
        server, _ = lst.accept()
        lst.close()
        return server, client, b"\r\n", client  # what a telnet client sends for Enter
    if mode == "unix":
        server, client = socket.socketpair()
        return server, client, b"\r", client
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return slave, master, b"\r", None


def start(argv, cwd, fd, cpu):
    def pin():
        if cpu is not None:
            os.sched_setaffinity(0, {cpu})
    return subprocess.Popen(argv, cwd=cwd, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=pin)


def page_through(c, write, enter, pid):
    """From the article's menu to its end; returns (cpu s, wall s, pages)."""
    c.until(CHOOSE)
    cpu0, start = cpu_seconds(pid), time.monotonic()
    write(enter)
    pages = 0
    while c.until(CONTINUE, AFTER_ARTICLE) == CONTINUE:
        pages += 1
        write(enter)
    took = time.monotonic() - start
    return cpu_seconds(pid) - cpu0, took, pages


def session(who, leafdoor, door, article, mode, cpu, wrap=()):
    far, near, enter, sock = open_line(mode)
    fd = far.fileno() if hasattr(far, "fileno") else far
    if sock:
        c = Caller(sock.recv, sock.sendall, sock.fileno())
        write = sock.sendall
    else:
        c = Caller(lambda n: os.read(near, n), None, near)
        write = lambda b: os.write(near, b)  # noqa: E731
    if who == "door":
        if mode == "pty":
            argv = [leafdoor, "-h%d" % fd, "-b115200"]
        else:
            with open(os.path.join(door, "DOOR32.SYS"), "w") as f:
                f.write("2\r\n%d\r\n115200\r\nBench\r\n1\r\nA\r\nA\r\n10\r\n60\r\n1\r\n1\r\n" % fd)
            argv = [leafdoor, "-dDOOR32.SYS"]
    else:
        argv = ["/usr/bin/python3", "-c", REFERENCE, str(fd), article, "sock" if sock else "fd"]
    if who == "door":
        argv = list(wrap) + argv
    proc = start(argv, door, fd, cpu)
    if hasattr(far, "close"):
        far.close()
    else:
        os.close(far)
    try:
        if who == "door":
            c.until(CATALOG_PROMPT)
            write(b"1" + enter)
            c.until(ARTICLE_PROMPT)
            write(b"1" + enter)
        result = page_through(c, write, enter, proc.pid)
        write(enter)
        if who == "door":
            c.until(ARTICLE_PROMPT)
            write(b"q" + enter)
            c.until(CATALOG_PROMPT)
            write(b"q" + enter)
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
        if sock:
            sock.close()
        else:
            os.close(near)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--leafbind", default=os.environ.get("LEAFBIND", os.path.join(here, "..", "build", "leafbind")))
    ap.add_argument("--leafdoor", default=os.environ.get("LEAFDOOR", os.path.join(here, "..", "build", "leafdoor")))
    ap.add_argument("--kb", type=int, default=1024)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--lines", default="tcp,unix,pty")
    ap.add_argument("--wrap", default="", help="a command the door runs under (strace -c -o FILE)")
    a = ap.parse_args()
    cpus = sorted(os.sched_getaffinity(0))
    served, caller = (cpus[-1], cpus[-2]) if len(cpus) >= 2 else (None, None)
    if caller is not None:
        os.sched_setaffinity(0, {caller})
    root = tempfile.mkdtemp(prefix="paging_bench.")
    ok = True
    try:
        door, article, size = build(a.leafbind, root, a.kb)
        mb = size / float(1 << 20)
        print("%d KB article, %d runs each, median; CPU seconds per MB paged" % (size // 1024, a.runs))
        for mode in a.lines.split(","):
            fig = {}
            for who in ("door", "reference"):
                runs = sorted(session(who, a.leafdoor, door, article, mode, served, a.wrap.split()) for _ in range(a.runs))
                fig[who] = runs[len(runs) // 2]
            (dcpu, dwall, pages), (rcpu, rwall, rpages) = fig["door"], fig["reference"]
            if pages != rpages:
                raise SystemExit("%s: the door paged %d pages, the reference %d" % (mode, pages, rpages))
            ratio = dcpu / max(rcpu, 1e-6)
            wall = dwall / max(rwall, 1e-6)
            good = ratio <= 1.5 and wall <= 1.5
            ok = ok and good
            print("%-4s: CPU door %.3f s/MB, reference %.3f s/MB: %.2fx (goal <= 1.5); "
                  "wall door %.2f s, reference %.2f s: %.2fx (goal <= 1.5) %s"
                  % (mode, dcpu / mb, rcpu / mb, ratio, dwall, rwall, wall, "ok" if good else "MISSED"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
