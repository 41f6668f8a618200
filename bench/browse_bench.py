#!/usr/bin/python3
"""Browsing costs, measured on the real programs.

1. The catalog of a directory of 500 magazines: leafdoor -l, in a pty,
   from its start until the whole catalog has been shown, page by page
   (ENTER at every "More" prompt) up to its last prompt, against lhasa
   extracting the same 500 "maginfo.dat" members (one lhasa run per
   archive, as a shell loop over them would).
   Goal: ratio <= 1.0.
2. Reading a 1 MB article in local mode (the same long page, so no
   "Continue" prompt): from the answer at "Choose > " until the prompt after
   the text, against cat of the same file into a pty read the same way.
   bench/browse_bench.cpp measures the same in-process against the
   renderer alone.
3. The same article sent to a remote caller on a socket (-h), paged at 24
   lines with every "Continue" answered at once.

Usage: bench/browse_bench.py [build-dir]   (default: build)
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "fixtures", "browser"))

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("LEAFBIND", os.path.join(BUILD, "leafbind"))
os.environ.setdefault("LEAFDOOR", os.path.join(BUILD, "leafdoor"))
import doorkit  # noqa: E402

COUNT = 500
REPEAT = 3


class Pty:
    """A program on a pty of 80 x 25 whose output is read and searched."""

    def __init__(self, argv, cwd):
        import fcntl
        import struct
        import termios
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "xterm"
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.buf = bytearray()
        self.total = 0

    def until(self, marker, timeout=300):
        """Reads until marker has come; what follows it is kept for the next
        search. Only the new bytes (and an overlap) are searched each time."""
        import select
        end = time.time() + timeout
        start = 0
        while True:
            at = self.buf.find(marker, start)
            if at >= 0:
                del self.buf[: at + len(marker)]
                return
            start = max(0, len(self.buf) - len(marker))
            if len(self.buf) > (1 << 20):
                del self.buf[:start]
                start = 0
            if time.time() > end:
                raise RuntimeError("no %r in time" % marker)
            r, _, _ = select.select([self.fd], [], [], 0.5)
            if r:
                try:
                    data = os.read(self.fd, 1 << 16)
                except OSError:
                    data = b""
                if not data:
                    raise RuntimeError("ended before %r" % marker)
                self.buf += data
                self.total += len(data)

    def until_any(self, *markers, timeout=300):
        """Reads until one of the markers has come; returns it."""
        import select
        end = time.time() + timeout
        while True:
            found = [(self.buf.find(m), m) for m in markers]
            found = [(at, m) for at, m in found if at >= 0]
            if found:
                at, m = min(found)
                del self.buf[: at + len(m)]
                return m
            if len(self.buf) > 4096:
                del self.buf[:-4096]
            if time.time() > end:
                raise RuntimeError("none of %r in time" % (markers,))
            if select.select([self.fd], [], [], 0.5)[0]:
                try:
                    data = os.read(self.fd, 1 << 16)
                except OSError:
                    data = b""
                if not data:
                    raise RuntimeError("ended")
                self.buf += data
                self.total += len(data)

    def send(self, keys):
        os.write(self.fd, keys)

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def best(f):
    return min(f() for _ in range(REPEAT))


def main():
    tmp = tempfile.mkdtemp(prefix="browsebench")
    try:
        door, temp = doorkit.build_world(tmp, daily=False)
        # 500 magazines: copies of the compiled one under the names of 500 issues.
        mag = os.path.join(door, "v002i001.mag")
        for n in range(1, COUNT):
            shutil.copyfile(mag, os.path.join(door, "v%03di%03d.mag" % (n // 100 + 3, n % 100 + 1)))
        mags = sorted(f for f in os.listdir(door) if f.endswith(".mag"))
        assert len(mags) == COUNT
        door_sys = os.path.join(tmp, "DOOR.SYS")
        doorkit.write_door_sys(door_sys, 60, "GR", 32767)

        # Markers hold no blanks: the painter skips cells that are already blank.
        prompt = ("(1-%d,Q=Quit)" % COUNT).encode()

        more = ("(1-%d,[ENTER]=More,Q=Quit)" % COUNT).encode()

        def door_catalog():
            """Pages of 24 lines, as a caller's screen has them: ENTER at
            every "More" prompt until the last page's prompt."""
            t0 = time.perf_counter()
            p = Pty([os.environ["LEAFDOOR"], "-l"], door)
            try:
                pages = 0
                while True:
                    hit = p.until_any(more, prompt)
                    if hit == prompt:
                        break
                    pages += 1
                    p.send(b"\r")
                return time.perf_counter() - t0
            finally:
                p.close()

        out = os.path.join(tmp, "lhasa_out")
        os.makedirs(out)

        def lhasa_extract():
            t0 = time.perf_counter()
            for m in mags:
                subprocess.run(["lhasa", "xqfw=" + out, os.path.join(door, m), "maginfo.dat"],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return time.perf_counter() - t0

        t_door = best(door_catalog)
        t_lhasa = best(lhasa_extract)
        print("catalog of %d magazines: leafdoor %.3f s, lhasa x %d: %.3f s, ratio %.2f (goal <= 1.0)"
              % (COUNT, t_door, COUNT, t_lhasa, t_door / t_lhasa))

        # A 1 MB article in the magazine: rebuild Tech Talk with a big long.txt.
        for m in mags:
            os.unlink(os.path.join(door, m))
        src = os.path.join(tmp, "techtalk")
        line = "The quick brown fox jumps over the lazy dog, again and again. %05d\r\n"
        text = "".join(line % i for i in range(1, 16000)).encode()[: 1 << 20]
        with open(os.path.join(src, "long.txt"), "wb") as f:
            f.write(text)
        doorkit.leafbind(src, "cm", "techtalk", door)

        def door_article():
            p = Pty([os.environ["LEAFDOOR"], "-d" + door_sys], door)
            try:
                p.until(b"(1-1,Q=Quit)")
                p.send(b"1\r")
                p.until(b"Continue...")
                p.send(b"\r")
                for keys in (b"1\r", b"1\r", b"1\r"):
                    p.until(b"Q=Quit)")
                    p.send(keys)
                p.until(b"Choose")
                t0 = time.perf_counter()
                p.send(b"\r")
                p.until(b"menu,[D]=Download")
                return time.perf_counter() - t0
            finally:
                p.close()

        article = os.path.join(tmp, "article.txt")
        with open(article, "wb") as f:
            f.write(text + b"END-OF-ARTICLE")

        def cat_article():
            t0 = time.perf_counter()
            p = Pty(["/bin/cat", article], tmp)
            try:
                p.until(b"END-OF-ARTICLE")
                return time.perf_counter() - t0
            finally:
                p.close()

        def door_article_socket():
            """The same article to a remote caller on a socket (-h), every
            "Continue" answered at once."""
            import select
            import socket
            ours, theirs = socket.socketpair()
            fd = theirs.fileno()
            child = subprocess.Popen([os.environ["LEAFDOOR"], "-h%d" % fd], cwd=door, pass_fds=(fd,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            theirs.close()
            buf = bytearray()

            def until(marker, cont=False):
                end = time.time() + 300
                while True:
                    at = buf.find(marker)
                    if at >= 0:
                        del buf[: at + len(marker)]
                        return
                    if cont:
                        c = buf.find(b"Continue ([N]o,[Enter]=Yes) ? ")
                        if c >= 0:
                            del buf[: c + 30]
                            ours.send(b"\r")
                            continue
                    if time.time() > end:
                        raise RuntimeError("no %r in time" % marker)
                    if select.select([ours], [], [], 0.5)[0]:
                        data = ours.recv(1 << 16)
                        if not data:
                            raise RuntimeError("ended before %r" % marker)
                        buf.extend(data)
                        if len(buf) > 4096 and not cont:
                            del buf[:-4096]
            try:
                until(b"(1-1,Q=Quit) : ")
                ours.send(b"1\r")
                until(b" To Continue...")
                ours.send(b"\r")
                for keys in (b"1\r", b"1\r", b"1\r"):
                    until(b"Q=Quit) : ")
                    ours.send(keys)
                until(b"Choose > ")
                t0 = time.perf_counter()
                ours.send(b"\r")
                until(b"[ENTER]=Returns to menu,[D]=Download Article > ", cont=True)
                return time.perf_counter() - t0
            finally:
                child.kill()
                child.wait()
                ours.close()

        t_read = best(door_article)
        t_cat = best(cat_article)
        print("1 MB article, local mode: leafdoor %.3f s, cat into a pty %.3f s, ratio %.2f"
              % (t_read, t_cat, t_read / t_cat))
        t_sock = best(door_article_socket)
        print("1 MB article to a caller on a socket (%d pages answered): %.3f s"
              % (len(text) // (23 * 68), t_sock))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
