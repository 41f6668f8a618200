"""A node is never held: a caller who hangs up during a download, or while
an article runs, ends the door within moments ("Carrier Lost", exit code 0);
a caller who sits at a prompt is let go when the time is used up, or after
-i minutes without a key; door files that are not files are refused at
once; and -g keeps the sysop's log of each session, shared by several
nodes without torn lines.

The doors get their caller on a socket through a DOOR32.SYS of their own
(comm type 1, the socket's descriptor), as a BBS hands a line over; real
receivers take the downloads."""
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[0] / "interop"))
sys.path.insert(0, str(HERE / "fixtures" / "remote"))
from linekit import Relay, kill, start_on_ctty  # noqa: E402
import remotekit  # noqa: E402
from test_door_downloads import (LEAFBIND, LEAFDOOR, Caller, attach, mags,  # noqa: E402,F401
                                 leave_from_magazine_menu, open_first_issue, wait_on_line)

YMODEM_G_RECEIVER = str(HERE.parents[0] / "interop" / "ymodem_g_receiver.py")
CKERMIT = shutil.which("kermit")
PROTOCOL = b"Enter choice ([ENTER]=Abort) : "
RECEIVE = b"Enter receive mode now\r\n"
MAG_MENU = b"D=Download magazine,Q=Quit) : "
# A hang-up must end the door within 2 s; the bound leaves room for a busy
# machine.
HANGUP_BOUND = 5.0


class Door:
    """leafdoor with its caller on a socket, handed over by a DOOR32.SYS."""

    def __init__(self, mags, drops, minutes=60, name=b"Ann Example", node=3, options=()):
        door_end, caller_end = socket.socketpair()
        fd = door_end.fileno()
        drops.mkdir(parents=True, exist_ok=True)
        drop = drops / "DOOR32.SYS"
        rows = [b"1", str(fd).encode(), b"38400", b"Test BBS", b"7", name, b"ann", b"10",
                str(minutes).encode(), b"1", str(node).encode()]
        drop.write_bytes(b"\r\n".join(rows) + b"\r\n")
        self.proc = subprocess.Popen([LEAFDOOR, *options, "-d" + str(drop)], cwd=mags, pass_fds=[fd],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        door_end.close()
        self.caller = Caller(caller_end)

    def hang_up(self):
        """Closes the caller's end; returns the moment it was closed."""
        try:
            self.caller.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.caller.sock.close()
        return time.monotonic()

    def finish(self, timeout=30):
        """(exit code, the door's report lines, when it ended)."""
        out = self.proc.communicate(timeout=timeout)[0]
        return self.proc.returncode, out.decode("utf-8", "replace"), time.monotonic()

    def close(self):
        kill(self.proc)
        try:
            self.caller.sock.close()
        except OSError:
            pass


def to_download(c, key):
    """From the catalog to the first article's download with protocol key,
    up to "Enter receive mode now"."""
    open_first_issue(c)
    c.type(b"1\r")
    c.until(b"Choose > ")
    c.type(b"d\r")
    c.until(PROTOCOL)
    c.type(key + b"\r")
    c.until(RECEIVE)


def assert_quick_carrier_lost(door, closed):
    code, out, ended = door.finish()
    took = ended - closed
    print("door ended %.2f s after the hang-up" % took)
    assert code == 0, out
    assert "Carrier Lost" in out, out
    assert took < HANGUP_BOUND, (took, out)


KEYS = [b"1", b"2", b"3", b"4", b"5", b"6", b"7"]


@pytest.mark.parametrize("key", KEYS, ids=["xmodem", "xmodem1k", "ymodem", "ymodemg", "zmodem", "kermit",
                                           "ascii"])
def test_hang_up_at_receive_mode(mags, tmp_path, key):
    """The caller's line goes as the door says "Enter receive mode now":
    the sender's handshake wait ends with the line."""
    door = Door(mags, tmp_path / "drop")
    try:
        to_download(door.caller, key)
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
    finally:
        door.close()


@pytest.mark.parametrize("key", KEYS, ids=["xmodem", "xmodem1k", "ymodem", "ymodemg", "zmodem", "kermit",
                                           "ascii"])
def test_hang_up_at_receive_mode_on_a_serial_line(mags, key):
    """The same on a serial line that DOOR.SYS names (a pty's device), whose
    hang-up is the tty's own."""
    door = remotekit.RemoteDoor(str(mags), "doorsys")
    try:
        door.answer("Quit) : ", "2\r")
        door.answer("To Continue...", "\r")
        door.answer("D=Download magazine,Q=Quit) : ", "1\r")
        door.answer("Choose > ", "d\r")
        door.answer(PROTOCOL.decode(), key + b"\r")
        door.wait(lambda: RECEIVE in door.caller.data(), "receive mode")
        door.caller.hangup()
        closed = time.monotonic()
        assert door.finish(timeout=30) == 0
        took = time.monotonic() - closed
        print("door ended %.2f s after the hang-up" % took)
        assert took < HANGUP_BOUND
        assert "Carrier Lost" in door.local_text()
    finally:
        door.close()


def ckermit_receiver(rx_dir):
    cmd = rx_dir.parent / "receive.ksc"
    cmd.write_text("set file type binary\nset file collision overwrite\nreceive\nexit \\v(status)\n")
    return start_on_ctty([CKERMIT, str(cmd), "-Y", "-q"], cwd=rx_dir)


# Menu key, receiver (None: C-Kermit on a terminal of its own).
MID_FILE = [
    (b"1", ["rx", "-q", "editor.txt"]),
    (b"2", ["rx", "-c", "-q", "editor.txt"]),
    (b"3", ["rb", "-q", "-y"]),
    (b"4", ["/usr/bin/python3", YMODEM_G_RECEIVER, "g"]),
    (b"5", ["rz", "-b", "-q", "-y"]),
    (b"6", None),
]


@pytest.mark.parametrize("key,receiver", MID_FILE, ids=["rx", "rx-c", "rb", "ymodem-g", "rz", "kermit"])
def test_hang_up_mid_file(mags, tmp_path, key, receiver):
    """The receiver dies mid-file and the line closes with it: the door
    does not wait out the protocol's time-outs and retries."""
    if receiver is None and CKERMIT is None:
        pytest.skip("C-Kermit missing")
    if receiver is not None and receiver[0] != "/usr/bin/python3" and shutil.which(receiver[0]) is None:
        pytest.skip(receiver[0] + " missing")
    door = Door(mags, tmp_path / "drop")
    rx = relay = None
    try:
        c = door.caller
        to_download(c, key)
        rx_dir = tmp_path / "rx"
        if receiver is None:
            rx_dir.mkdir()
            rx, master = ckermit_receiver(rx_dir)
            if c.seen:
                os.write(master, c.seen)
            relay = Relay(c.sock.fileno(), c.sock.fileno(), master, master, bps=2400)
            relay.start()
        else:
            rx, relay = attach(c, receiver, rx_dir, bps=2400)
        # 2400 bit/s: the 900-byte article takes seconds, so this is mid-file.
        end = time.monotonic() + 30
        while relay.forward_bytes < 400:
            assert time.monotonic() < end, relay.forward_bytes
            time.sleep(0.02)
        rx.kill()
        relay.stop()
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
    finally:
        if relay:
            relay.stop()
        kill(rx)
        door.close()


@pytest.fixture(scope="module")
def long_article(tmp_path_factory):
    """A magazine whose one article is 48 MB on lines that end in CR alone:
    no page prompt stops it, only the line. (Shown to the local screen
    alone, it takes the door several seconds.)"""
    out = tmp_path_factory.mktemp("long")
    (out / "temp").mkdir()
    (out / "LEAFBIND.CFG").write_bytes(b"%s/temp/\r\nYES\r\n" % str(out).encode())
    (out / "long.txt").write_bytes((b"x" * 79 + b"\r") * 600000)
    (out / "long.scr").write_text('title "long"\ntheme "t"\ndate may 1994\nvolume 1\nissue 1\n'
                                  'level 1 "Long One" long.txt\n')
    subprocess.run([LEAFBIND, "cm", "long", "."], cwd=out, check=True, timeout=60, stdout=subprocess.DEVNULL)
    assert (out / "v001i001.mag").exists()
    (out / "long.txt").unlink()
    return out


def to_long_article(c):
    """From the catalog to the long article's menu."""
    c.until(b"Quit) : ")
    c.type(b"1\r")
    c.until(MAG_MENU)
    c.type(b"1\r")
    c.until(b"Choose > ")


def test_hang_up_while_an_article_runs(long_article, tmp_path):
    """The caller goes while a long article is on its way: the door stops
    reading it and ends."""
    door = Door(long_article, tmp_path / "drop")
    try:
        c = door.caller
        to_long_article(c)
        c.type(b"\r")
        c.until(b"x" * 79 + b"\r" + b"x" * 79)
        while len(c.seen) < 100000:
            c._receive(time.monotonic() + 20, "the article")
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
    finally:
        door.close()


def test_hang_up_mid_ascii_file(long_article, tmp_path):
    """An ASCII download of the long article: the caller takes a part of it
    and goes. The door ends at once, and its log tells a partial download
    from a whole one."""
    log = tmp_path / "sysop.log"
    door = Door(long_article, tmp_path / "drop", minutes=1000, options=["-g" + str(log)])
    try:
        c = door.caller
        to_long_article(c)
        c.type(b"d\r")
        c.until(PROTOCOL)
        c.type(b"7\r")
        c.until(RECEIVE)
        while len(c.seen) < 200000:
            c._receive(time.monotonic() + 20, "the file")
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
        what = [e for _, _, e in log_events(log)]
        assert what[1] == 'magazine "v001i001.mag" "Long"', what
        sent = re.fullmatch(r'download Ascii "long\.txt" (\d+) bytes \d+ s: carrier lost', what[2])
        assert sent and int(sent.group(1)) < 48000000, what
        assert what[3:] == ["end: carrier lost"], what
    finally:
        door.close()


def test_hang_up_while_an_article_runs_on_a_serial_line(long_article):
    """The same on a serial line that DOOR.SYS names, with the caller's
    terminal no longer reading, so the door waits on a full line when it
    goes."""
    door = remotekit.RemoteDoor(str(long_article), "doorsys")
    try:
        door.answer("Quit) : ", "1\r")
        door.answer(MAG_MENU.decode(), "1\r")
        door.answer("Choose > ", "\r")
        door.wait(lambda: len(door.caller.data()) > 100000, "the article")
        door.caller.paused.set()
        time.sleep(1)
        door.caller.hangup()
        closed = time.monotonic()
        assert door.finish(timeout=30) == 0
        took = time.monotonic() - closed
        print("door ended %.2f s after the hang-up" % took)
        assert took < HANGUP_BOUND
        # Said where the article left the cursor: it may wrap.
        assert "Carrier Lost" in door.local_text().replace("\n", "")
    finally:
        door.close()


@pytest.mark.parametrize("key", [b"1", b"5"], ids=["xmodem", "zmodem"])
def test_silent_receiver_on_a_live_line_is_waited_for(mags, tmp_path, key):
    """While the line is up, a receiver that says nothing is waited for as
    the protocol says (a handshake of ten seconds and more): the door is
    still there after a few seconds, and the hang-up that follows ends it."""
    door = Door(mags, tmp_path / "drop")
    try:
        to_download(door.caller, key)
        time.sleep(4)
        assert door.proc.poll() is None
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
    finally:
        door.close()


# --------------------------------------------------------------- waiting

LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) (.*?): (.*)$")


def log_events(path, node=None):
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    out = []
    for line in lines:
        m = LOG_LINE.match(line)
        assert m, line
        if node is None or int(m.group(1)) == node:
            out.append((int(m.group(1)), m.group(2), m.group(3)))
    return out


def test_idle_callers_are_let_go(mags, tmp_path):
    """Two callers who type nothing, waited for side by side: one has a
    minute left in DOOR32.SYS and sits at the expiry prompt; the other has
    an hour and sits at the catalog of a door run with -i1. Both doors end
    about a minute after they started, with exit code 0 and a word why."""
    log = tmp_path / "doors.log"
    timed = Door(mags, tmp_path / "timed", minutes=1, node=1, options=["-g" + str(log)])
    idle = Door(mags, tmp_path / "idle", minutes=60, node=2, options=["-i1", "-g" + str(log)])
    started = time.monotonic()
    try:
        # A minute left: the first menu prompt shows the expiry screen,
        # which then waits for ENTER.
        timed.caller.until(b"Your time limit for this session has expired. ")
        timed.caller.until(b"To Continue...")
        idle.caller.until(b"Quit) : ")
        results = {}

        def wait(name, door):
            results[name] = door.finish(timeout=150)

        threads = [threading.Thread(target=wait, args=a) for a in (("timed", timed), ("idle", idle))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=160)
        # The idle caller is told why before the line closes.
        idle.caller.until(b"Idle time limit reached, returning to BBS ... ")
        for name in ("timed", "idle"):
            code, out, ended = results[name]
            took = ended - started
            print("%s door ended after %.1f s" % (name, took))
            assert code == 0, (name, out)
            assert 50 <= took <= 90, (name, took)
        assert log_events(log, 1)[-1][2] == "end: time"
        assert log_events(log, 2)[-1][2] == "end: idle"
    finally:
        timed.close()
        idle.close()


# ------------------------------------------------------------- the log

def test_log_of_a_walk_with_a_read_article_and_a_zmodem_download(mags, tmp_path):
    if shutil.which("rz") is None:
        pytest.skip("rz missing")
    log = tmp_path / "sysop.log"
    # Outside text: the caller's name carries an escape sequence, a bell
    # and a code page 437 letter.
    door = Door(mags, tmp_path / "drop", name=b"Ann \x1b[31mEx\x07ample \x81ber", node=4,
                options=["-g" + str(log)])
    rx = None
    try:
        c = door.caller
        open_first_issue(c)
        c.type(b"1\r")
        c.until(b"Choose > ")
        c.type(b"i\r")
        c.until(b"Press [ENTER] to continue ... ")
        c.type(b"\r")
        c.until(b"Choose > ")
        c.type(b"\r")
        while c.until_any([b"Continue ([N]o,[Enter]=Yes) ? ", b"Download Article > "]).startswith(b"Continue"):
            c.type(b"\r")
        c.type(b"d\r")
        c.until(PROTOCOL)
        c.type(b"5\r")
        c.until(RECEIVE)
        rx, relay = attach(c, ["rz", "-b", "-q", "-y"], tmp_path / "rx")
        end = time.monotonic() + 60
        wait_on_line(relay, end, MAG_MENU)
        relay.stop()
        kill(rx)
        c.seen = bytes(relay.captured).partition(MAG_MENU)[2]
        leave_from_magazine_menu(c, door.proc)
        events = log_events(log)
        assert {(n, who) for n, who, _ in events} == {(4, "Ann ?[31mEx?ample \u00fcber")}
        what = [e for _, _, e in events]
        assert what[0] == "start: handle %s 38400 bit/s" % what[0].split()[2], what
        assert what[1] == 'magazine "v001i001.mag" "Night Owl Gazette"', what
        assert what[2] == 'information "From the Editor"', what
        assert what[3] == 'read "From the Editor"', what
        assert re.fullmatch(r'download Zmodem "editor\.txt" 900 bytes \d+ s: Upload complete', what[4]), what
        assert what[5:] == ["end: quit"], what
    finally:
        kill(rx)
        door.close()


def test_log_of_a_publication_and_a_hang_up_at_a_prompt(mags, tmp_path):
    log = tmp_path / "sysop.log"
    door = Door(mags, tmp_path / "drop", node=7, options=["-g" + str(log)])
    try:
        c = door.caller
        c.until(b"Quit) : ")
        c.type(b"1\r")  # the publication, then its second issue's introduction
        c.until(b"Enter magazine to view (1-2,Q=Quit) : ")
        c.type(b"2\r")
        c.until(b"To Continue...")
        closed = door.hang_up()
        assert_quick_carrier_lost(door, closed)
        what = [e for n, who, e in log_events(log) if (n, who) == (7, "Ann Example")]
        assert what[1:] == ['publication "NightOwl.pub"', 'magazine "v001i002.mag" "Night Owl Gazette"',
                            "end: carrier lost"], what
    finally:
        door.close()


# How the door gets its line, and how the log's start line names it.
START_LINES = [
    ("doorsys", r"/dev/pts/\d+ 38400 bit/s \(port locked at 38400\)"),  # DOOR.SYS naming a device
    ("tcp", r"telnet on handle \d+ 38400 bit/s"),                         # DOOR32.SYS comm type 2
    ("tcp-h", r"telnet on handle \d+ 2400 bit/s"),                        # -h on a TCP socket
    ("pty", r"handle \d+ 2400 bit/s"),                                    # -h on a tty
]


@pytest.mark.parametrize("line,start", START_LINES, ids=[l for l, _ in START_LINES])
def test_log_names_the_line_as_it_is(mags, tmp_path, line, start):
    log = tmp_path / "sysop.log"
    door = remotekit.RemoteDoor(str(mags), line, args=["-g" + str(log)])
    try:
        door.answer("Quit) : ", "q\r")
        assert door.finish() == 0
    finally:
        door.close()
    what = [e for _, _, e in log_events(log)]
    assert re.fullmatch("start: " + start, what[0]) and what[1:] == ["end: quit"], what


def test_four_doors_append_to_one_log(mags, tmp_path):
    log = tmp_path / "shared.log"
    doors = [Door(mags, tmp_path / ("n%d" % n), node=n, name=b"Caller %d" % n, options=["-g" + str(log)])
             for n in range(1, 5)]
    errors = []

    def walk(door):
        try:
            c = door.caller
            open_first_issue(c)
            for _ in range(5):
                c.type(b"1\r")
                c.until(b"Choose > ")
                c.type(b"i\r")
                c.until(b"Press [ENTER] to continue ... ")
                c.type(b"\r")
                c.until(b"Choose > ")
                c.type(b"x\r")  # any other answer reads the article
                while c.until_any([b"Continue ([N]o,[Enter]=Yes) ? ",
                                   b"Download Article > "]).startswith(b"Continue"):
                    c.type(b"\r")
                c.type(b"\r")
                c.until(MAG_MENU)
            leave_from_magazine_menu(c, door.proc)
        except BaseException as e:  # noqa: B902 - reported below
            errors.append(e)

    try:
        threads = [threading.Thread(target=walk, args=(d,)) for d in doors]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        assert not errors, errors
        for n in range(1, 5):
            events = log_events(log, n)
            assert {who for _, who, _ in events} == {"Caller %d" % n}
            what = [e for _, _, e in events]
            assert what[0].startswith("start: handle ") and what[1].startswith("magazine "), what
            assert what[2:-1] == ['information "From the Editor"', 'read "From the Editor"'] * 5, what
            assert what[-1] == "end: quit"
        assert len(log_events(log)) == 4 * 13
    finally:
        for d in doors:
            d.close()


def test_a_log_that_cannot_be_written_does_not_stop_the_door(mags, tmp_path):
    door = Door(mags, tmp_path / "drop", options=["-g" + str(tmp_path / "no" / "such" / "dir" / "x.log")])
    try:
        c = door.caller
        c.until(b"Quit) : ")
        c.type(b"q\r")
        code, out, _ = door.finish()
        assert code == 0
        assert out.count("cannot be opened") == 1, out
    finally:
        door.close()


# ------------------------------------------------------ bad input

def run_door(mags, *args, timeout=10):
    start = time.monotonic()
    r = subprocess.run([LEAFDOOR, *args], cwd=mags, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace"), time.monotonic() - start


def test_door_files_that_are_not_files_are_refused(mags, tmp_path):
    fifo = tmp_path / "DOOR.SYS"
    os.mkfifo(fifo)
    for path in (str(fifo), "/dev/zero"):
        code, out, took = run_door(mags, "-d" + path)
        assert code == 1 and "Leafdoor Error : Door file not found" in out, (path, out)
        assert took < HANGUP_BOUND


@pytest.mark.parametrize("content,quoted", [
    (b"", ""),
    (b"\x00\x01garbage\r\n", "\x00\x01garbage"),
    (b"telnet\r\n5\r\n38400\r\n", "telnet"),
    (b"-\r\n", "-"),
], ids=["empty", "binary", "word", "sign"])
def test_door32_comm_type_must_be_a_number(mags, tmp_path, content, quoted):
    (tmp_path / "DOOR32.SYS").write_bytes(content)
    code, out, _ = run_door(mags, "-d" + str(tmp_path / "DOOR32.SYS"))
    assert code == 1, out
    assert "Leafdoor Error : Invalid communications port setting (Port " + quoted + ")" in out, out


@pytest.mark.parametrize("value", ["x", "-5", "", "1.5"])
def test_idle_limit_must_be_minutes(mags, value):
    code, out, _ = run_door(mags, "-i" + value, "-l")
    assert code == 1, out
    assert "Leafdoor Error : Invalid idle time limit setting (" + value + ")" in out, out
