"""A remote caller on a socket (-h): what the caller's line carries, the
download offer, the pause of the article viewer and a hang-up during it."""
import os
import select
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "browser"))
import doorkit  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    return doorkit.build_world(tmp_path_factory.mktemp("remote"), daily=False)


class Caller:
    def __init__(self, door_dir):
        self.sock, theirs = socket.socketpair()
        # The smallest send buffer: the door can run only a little ahead of
        # what the caller has read, as on a real line.
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1)
        fd = theirs.fileno()
        self.child = subprocess.Popen([doorkit.LEAFDOOR, "-h%d" % fd], cwd=door_dir, pass_fds=(fd,),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
        theirs.close()
        self.seen = bytearray()   # everything the line carried
        self.at = 0               # where the next search starts

    def read(self, timeout):
        if select.select([self.sock], [], [], timeout)[0]:
            data = self.sock.recv(1 << 16)
            if not data:
                return False
            self.seen += data
        return True

    def until(self, marker, timeout=15):
        marker = marker.encode() if isinstance(marker, str) else marker
        end = time.time() + timeout
        while True:
            i = self.seen.find(marker, self.at)
            if i >= 0:
                self.at = i + len(marker)
                return
            if time.time() > end or not self.read(0.2):
                raise AssertionError("no %r; the line carried at the end: %r"
                                     % (marker, bytes(self.seen[-300:])))

    def quiet(self, seconds):
        """Bytes the line carries within the given time."""
        before = len(self.seen)
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.05)
        return len(self.seen) - before

    def send(self, keys):
        self.sock.send(keys.encode())

    def finish(self, timeout=15):
        try:
            self.child.wait(timeout)
        finally:
            if self.child.poll() is None:
                self.child.kill()
                self.child.wait()
        # The lines that end the door come out as plain lines here.
        return self.child.returncode, self.child.stdout.read().decode("cp437", "replace")


def open_long_article(c):
    c.until(doorkit.CATALOG_PROMPT % 1)
    c.send("1\r")
    c.until(" To Continue...")
    c.send("\r")
    c.until(doorkit.ARTICLE_PROMPT_D % 3)
    c.send("1\r")
    c.until(doorkit.ARTICLE_PROMPT_D % 2)
    c.send("1\r")
    c.until(doorkit.ARTICLE_PROMPT_D % 2)
    c.send("1\r")
    c.until("Choose > ")
    c.send("\r")


def test_pause_resume_and_pages(world):
    c = Caller(world[0])
    try:
        # The catalog as the caller's terminal gets it: colour, rule of
        # code page 437 line characters, the dots to column 70.
        c.until(doorkit.CATALOG_PROMPT % 1)
        assert b"\x1b[1m\x1b[40m\x0c\x1b[2J" in c.seen
        assert b"\xcd" * 70 in c.seen
        assert b"Tech Talk (Magazine)\x1b[0m\x1b[37m" + b"." * 50 in c.seen
        c.at = 0
        open_long_article(c)
        # A page goes out whole on a line that takes it at once; a key that
        # follows the answer to its prompt stops the text before the next
        # page, with the prompt rubbed out.
        c.until("Long article line 23\r\nContinue ([N]o,[Enter]=Yes) ? ")
        c.send("\rx")                    # any key stops the text
        c.until("\b \b" * 30)
        c.quiet(0.3)
        assert c.quiet(0.5) == 0
        assert b"Long article line 24" not in c.seen
        assert b"x" not in c.seen[c.at:]  # not echoed
        c.send("y")                      # the next one resumes it
        c.until("Long article line 24\r\n")
        c.until("Continue ([N]o,[Enter]=Yes) ? ")
        c.send("n\r")
        # Rubbed out, the closing line end and colour, then the menu's line.
        c.until("n" + "\b \b" * 31 + "\r\n\x1b[1m\x1b[40m\r\n")
        c.until("[ENTER]=Returns to menu,[D]=Download Article > ")
        assert b"Long article line 47" not in c.seen
        c.send("\r")
        c.until(doorkit.ARTICLE_PROMPT_D % 2)
        c.send("q\r")
        c.until(doorkit.ARTICLE_PROMPT_D % 3)
        c.send("q\r")
        c.until(" To Continue...")
        c.send("\r")
        c.until(doorkit.CATALOG_PROMPT % 1)
        c.send("q\r")
        code, _ = c.finish()
        assert code == 0
    finally:
        c.sock.close()
        if c.child.poll() is None:
            c.child.kill()


def test_hang_up_during_the_pause_frees_the_node(world):
    c = Caller(world[0])
    try:
        open_long_article(c)
        c.until("Long article line 02\r\n")
        c.send("x")
        c.quiet(0.3)
        c.sock.close()                   # the caller hangs up while paused
        code, err = c.finish(timeout=10)
        assert code == 0
        assert "Carrier Lost" in err
    finally:
        if c.child.poll() is None:
            c.child.kill()
