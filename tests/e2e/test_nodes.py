"""Several doors in one directory with one LEAFBIND.CFG: each caller keeps
his own magazine, downloads are what a single door sends, the compiler keeps
away from a door's files, and a killed door's lock is free again."""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "browser"))
import doorkit  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

CATALOG = b"Enter magazine or publication to view (1-2,Q=Quit) : "
ISSUES = b"Enter magazine to view (1-2,Q=Quit) : "
DAILY_MENU = b"Enter article to view (1-1,D=Download magazine,Q=Quit) : "
TECH_MENU = b"Enter article to view (1-3,D=Download magazine,Q=Quit) : "
CHOOSE = b"Choose > "
AFTER_ARTICLE = b"[ENTER]=Returns to menu,[D]=Download Article > "
SURE = b"Are you sure you wish to continue ([Y]es,[N]o,[ENTER]=Yes) ? "
PROTOCOL = b"Enter choice ([ENTER]=Abort) : "
RECEIVE = b"Enter receive mode now\r\n"
PRESS_ENTER = b"To Continue..."
NODE_DIR = re.compile(r"NODE[0-9]+(\.TMP)?$")


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    return doorkit.build_world(tmp_path_factory.mktemp("nodes"))


@pytest.fixture
def fresh(world, tmp_path):
    """The shared door directory with an empty temporary directory of its
    own for this test; yields (door dir, temp dir, a place for drop files)."""
    door, _ = world
    temp = tmp_path / "temp"
    temp.mkdir()
    doorkit.write_cfg(door, str(temp) + "/")
    drops = tmp_path / "drops"
    drops.mkdir()
    yield door, str(temp), str(drops)
    assert_only_magazines(door)


def assert_only_magazines(door):
    # No door leaves a copy of a publication's magazine in its directory.
    assert sorted(os.listdir(door)) == ["LEAFBIND.CFG", "TheDaily.pub", "v002i001.mag"]


def files_under(top):
    out = {}
    for root, _, names in os.walk(top):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, top)] = f.read()
    return out


class Caller:
    """A door whose caller is the far end of a socket, handed over through a
    DOOR32.SYS of its own (comm type 2) that gives the node number."""

    def __init__(self, door_dir, drops, node):
        self.sock, theirs = socket.socketpair()
        fd = theirs.fileno()
        # The kind of drop file goes by its name: one directory per door.
        where = os.path.join(drops, "%d-%d" % (node, id(self)))
        os.makedirs(where, exist_ok=True)
        drop = os.path.join(where, "DOOR32.SYS")
        rows = ["2", str(fd), "38400", "Test BBS", "1", "Caller", "caller", "10", "60", "1", str(node)]
        with open(drop, "wb") as f:
            f.write(("\r\n".join(rows) + "\r\n").encode())
        self.proc = subprocess.Popen([doorkit.LEAFDOOR, "-d" + drop], cwd=door_dir, pass_fds=(fd,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        theirs.close()
        self.seen = bytearray()
        self.at = 0

    def until(self, marker, timeout=20):
        """Everything the line carried from the last marker up to this one."""
        end = time.time() + timeout
        while True:
            i = self.seen.find(marker, self.at)
            if i >= 0:
                part = bytes(self.seen[self.at:i])
                self.at = i + len(marker)
                return part
            wait = end - time.time()
            if wait <= 0:
                raise AssertionError("no %r; the line carried at the end: %r"
                                     % (marker, bytes(self.seen[-400:])))
            if select.select([self.sock], [], [], min(wait, 0.5))[0]:
                data = self.sock.recv(1 << 16)
                if not data:
                    raise AssertionError("line closed before %r; last: %r"
                                         % (marker, bytes(self.seen[-400:])))
                self.seen += data

    def showing(self, marker):
        """Waits until the line has carried marker, without moving past it."""
        at = self.at
        self.until(marker)
        self.at = at

    def answer(self, prompt, keys):
        part = self.until(prompt)
        self.sock.sendall(keys)
        return part

    def finish(self, timeout=20):
        try:
            out = self.proc.communicate(timeout=timeout)[0]
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        return self.proc.returncode, out.decode("cp437", "replace")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.sock.close()


# ------------------------------------------------------------------ scripts
# Each helper starts at the catalog prompt (already answered with the
# catalog's choice) and checks that every screen is the chosen magazine's.

def gather(c, menu):
    """Answers D at the menu prompt and takes the whole magazine as ASCII;
    returns the bytes the line carried for it."""
    c.sock.sendall(b"D\r")
    c.answer(SURE, b"\r")
    c.answer(PROTOCOL, b"7\r")
    c.until(RECEIVE)
    data = c.until(b"Upload complete")
    c.until(menu)
    return data


def daily_issue(c, issue, take=True):
    other = 3 - issue
    c.answer(CATALOG, b"1\r")
    listing = c.answer(ISSUES, b"%d\r" % issue)
    assert b"volume 1 issue 1 (March 1993)" in listing and b"volume 1 issue 2 (April 1993)" in listing
    menu = c.answer(DAILY_MENU, b"1\r")
    assert b"Articles contained in The Daily Byte" in menu and b"Front Page %d" % issue in menu
    assert b"Front Page %d" % other not in menu
    c.answer(CHOOSE, b"\r")
    text = c.answer(AFTER_ARTICLE, b"\r")
    assert b"Front page of issue %d." % issue in text and b"issue %d." % other not in text
    c.until(DAILY_MENU)
    data = gather(c, DAILY_MENU) if take else None
    c.sock.sendall(b"q\r")
    c.answer(ISSUES, b"q\r")
    return data


def tech_talk(c, take=True):
    c.answer(CATALOG, b"2\r")
    intro = c.answer(PRESS_ENTER, b"\r")
    assert b"Welcome to Tech Talk (colour)" in intro
    menu = c.answer(TECH_MENU, b"3\r")
    assert b"Articles contained in Tech Talk" in menu and b"Daily" not in menu
    c.answer(CHOOSE, b"\r")
    text = c.answer(AFTER_ARTICLE, b"\r")
    assert b"The editor speaks." in text
    c.until(TECH_MENU)
    data = gather(c, TECH_MENU) if take else None
    c.sock.sendall(b"q\r")
    leaving = c.answer(PRESS_ENTER, b"\r")
    assert b"Thanks for reading Tech Talk (colour)" in leaving
    return data


def run_round(c, kind):
    if kind == "tech":
        return tech_talk(c)
    return daily_issue(c, 1 if kind == "daily1" else 2)


def quit_door(c):
    c.answer(CATALOG, b"q\r")
    code, out = c.finish()
    assert code == 0, out


def references(door, drops):
    """What a door that is alone sends for each magazine."""
    c = Caller(door, drops, 0)
    try:
        refs = {kind: run_round(c, kind) for kind in ("daily1", "daily2", "tech")}
        quit_door(c)
    finally:
        c.close()
    assert b"Front page of issue 1." in refs["daily1"]
    assert b"Long article line 60" in refs["tech"]
    return refs


# -------------------------------------------------------------------- tests

def test_four_doors_at_once_keep_their_own_magazines(fresh):
    door, temp, drops = fresh
    refs = references(door, drops)
    # A door alone makes no node directories, only its own directory for
    # the copies of publications' magazines, empty once it has ended.
    assert os.listdir(temp) == ["NODE0.TMP"]
    assert os.listdir(os.path.join(temp, "NODE0.TMP")) == []

    kinds = ["daily1", "daily2", "tech"]
    rounds = 100
    nodes = [0, 5, 0, 7]   # two without a number, two with one
    callers = [Caller(door, drops, n) for n in nodes]
    errors = []
    done = [0] * len(callers)

    def script(i, c):
        try:
            for r in range(rounds):
                # Most rounds two or more callers are in the same publication.
                kind = "tech" if r == rounds - 1 else kinds[(r + i // 2) % 3]
                data = run_round(c, kind)
                assert data == refs[kind], "caller %d round %d (%s)" % (i, r, kind)
                done[i] += 1
            quit_door(c)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append("caller %d: %s" % (i, e))

    threads = [threading.Thread(target=script, args=(i, c)) for i, c in enumerate(callers)]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join(100)
    finally:
        for c in callers:
            c.close()
    assert not errors, errors
    assert done == [rounds] * len(callers)

    # One door worked in the temporary directory itself and three in node
    # directories; every door ended after leaving a magazine, which clears
    # its directory, so only the empty node directories stay (NODE0.TMP is
    # the own directory of the door in the temporary directory itself).
    names = sorted(os.listdir(temp))
    assert all(NODE_DIR.match(n) for n in names), names
    work = [n for n in names if not n.endswith(".TMP")]
    assert len(work) == 3 and set(work) <= {"NODE1", "NODE2", "NODE5", "NODE7"}, names
    assert sorted(["NODE0.TMP"] + [n + ".TMP" for n in work]) == sorted(n for n in names if n.endswith(".TMP"))
    assert files_under(temp) == {}


def test_second_node_copies_gathers_and_keeps_the_compiler_away(fresh, world, tmp_path):
    door, temp, drops = fresh
    first = Caller(door, drops, 0)
    second = None
    try:
        first.until(CATALOG)
        second = Caller(door, drops, 5)
        # Both callers in the same magazine of the same publication.
        for c in (first, second):
            c.sock.sendall(b"1\r")
            c.answer(ISSUES, b"2\r")
            c.until(DAILY_MENU)
        node, copies = os.path.join(temp, "NODE5"), os.path.join(temp, "NODE5.TMP")
        # The first door works as a door alone does: its copy in its own
        # directory (never the door's), the magazine in the temporary
        # directory.
        assert os.path.isfile(os.path.join(temp, "NODE0.TMP", "v001i002.tmp"))
        assert os.listdir(copies) == ["v001i002.tmp"]
        own = sorted(n for n in os.listdir(temp) if not NODE_DIR.match(n))
        assert own == sorted(os.listdir(node))
        assert "front2.txt" in own

        # The second node gathers in its own directory, apart from the
        # members, under the magazine's name: seen while XMODEM waits for
        # the receiver.
        second.sock.sendall(b"D\r")
        second.answer(SURE, b"\r")
        second.answer(PROTOCOL, b"1\r")
        second.until(RECEIVE)
        deadline = time.time() + 10
        while "v001i002.txt" not in os.listdir(copies) and time.time() < deadline:
            time.sleep(0.02)
        assert "v001i002.txt" in os.listdir(copies)
        assert "v001i002.txt" not in os.listdir(node)
        assert "v001i002.txt" not in os.listdir(temp)
        second.sock.sendall(b"\x18\x18\x18\x18")
        assert b"Upload failed" in second.until(DAILY_MENU)
        assert "v001i002.txt" not in os.listdir(node)

        # leafbind refuses to clear the directory under the first caller.
        before = files_under(temp)
        src = str(tmp_path / "src")
        os.makedirs(src)
        for n in ("front1.txt", "v001i001.scr"):
            with open(os.path.join(doorkit.HERE, "daily", n), "rb") as f, \
                    open(os.path.join(src, n), "wb") as g:
                g.write(f.read())
        doorkit.write_cfg(src, temp + "/")
        for args in (("cm", "v001i001"), ("cp",)):
            r = subprocess.run([doorkit.LEAFBIND, *args], cwd=src, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
            assert r.returncode == 1
            assert "Error (0) : Temporary directory is in use" in r.stdout.decode("cp437"), r.stdout
        assert files_under(temp) == before
        assert not os.path.exists(os.path.join(src, "v001i001.mag"))

        # Both callers still read their magazine.
        for c in (first, second):
            c.sock.sendall(b"1\r")
            c.answer(CHOOSE, b"\r")
            assert b"Front page of issue 2." in c.answer(AFTER_ARTICLE, b"\r")
            c.until(DAILY_MENU)
            c.sock.sendall(b"q\r")
            c.answer(ISSUES, b"q\r")
        # Out of the magazine, each copy is gone.
        assert not os.path.exists(os.path.join(door, "v001i002.tmp"))
        assert os.listdir(copies) == []
        for c in (second, first):
            quit_door(c)
    finally:
        first.close()
        if second:
            second.close()

    # With no door running the compiler works as it always has.
    r = subprocess.run([doorkit.LEAFBIND, "cm", "v001i001"], cwd=src, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    assert r.stdout.decode("cp437").rstrip().endswith("Success."), r.stdout
    assert os.path.exists(os.path.join(src, "v001i001.mag"))


def test_killed_doors_leave_locks_the_next_door_takes(fresh):
    door, temp, drops = fresh
    holder = Caller(door, drops, 0)
    try:
        holder.until(CATALOG)
        # A door on node 3 is killed during a visit of a publication's magazine.
        victim = Caller(door, drops, 3)
        try:
            victim.sock.sendall(b"1\r")
            victim.answer(ISSUES, b"1\r")
            victim.until(DAILY_MENU)
            assert os.listdir(os.path.join(temp, "NODE3.TMP")) == ["v001i001.tmp"]
            victim.proc.send_signal(signal.SIGKILL)
            victim.proc.wait(10)
        finally:
            victim.close()
        # The next door of node 3 gets the node and clears what was left.
        again = Caller(door, drops, 3)
        try:
            again.showing(CATALOG)
            assert os.listdir(os.path.join(temp, "NODE3.TMP")) == []
            assert daily_issue(again, 2, take=False) is None
            assert "NODE1" not in os.listdir(temp)
            tech_talk(again, take=False)  # leaves its directory empty
            quit_door(again)
        finally:
            again.close()
        holder.sock.sendall(b"q\r")
        assert holder.finish()[0] == 0
    finally:
        holder.close()

    # The door that worked in the temporary directory itself is killed too.
    victim = Caller(door, drops, 0)
    try:
        victim.until(CATALOG)
        victim.proc.send_signal(signal.SIGKILL)
        victim.proc.wait(10)
    finally:
        victim.close()
    nodes_before = sorted(n for n in os.listdir(temp) if NODE_DIR.match(n))
    after = Caller(door, drops, 0)
    try:
        assert tech_talk(after, take=False) is None
        # It took the directory itself: no new node directory.
        assert sorted(n for n in os.listdir(temp) if NODE_DIR.match(n)) == nodes_before
        quit_door(after)
    finally:
        after.close()
    assert files_under(temp) == {}
