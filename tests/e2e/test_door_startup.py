"""The door's start-up through the real leafdoor binary.

Each run gets a scratch directory with its own LEAFBIND.CFG and temporary
directory. The door runs in a pty of 80 x 25 and paints its local screen
there (code page 437 as UTF-8); pyte reads the screen back.
"""
import datetime
import os
import subprocess
import sys
import time

import pexpect
import pyte
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "browser"))
import doorkit  # noqa: E402

LEAFDOOR = os.environ.get("LEAFDOOR", "leafdoor")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "door")

# Kept once, in tests/golden, for this test and the start-up unit test.
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")
with open(os.path.join(GOLDEN, "leafdoor-usage.txt"), encoding="latin-1") as _f:
    USAGE = _f.read().split("\n")[:-2]  # up to the last text line

EXPIRED = "Your time limit for this session has expired."
NO_MAGAZINES = "Leafdoor Error : No magazines or publications found to view"


# --- a magazine archive, written here so the tests need no compiler ------

# The stamp of every member: 1 January 2025, noon.
STAMP = datetime.datetime(2025, 1, 1, 12, 0, 0)


def magazine_info(title, theme, date):
    return doorkit.maginfo(title, theme, date, issue=2, volume=1)


def door_sys(**lines):
    """A DOOR.SYS text: line n from lines['l<n>'], defaults for the rest."""
    values = {1: "COM0:", 2: "38400", 3: "8", 4: "1", 5: "0", 19: "60", 20: "GR", 21: "24"}
    for key, value in lines.items():
        values[int(key[1:])] = value
    return "".join(values.get(n, "x") + "\r\n" for n in range(1, 31))


@pytest.fixture
def scratch(tmp_path):
    """The door's current directory: LEAFBIND.CFG and a temporary directory."""
    temp = tmp_path / "magtemp"
    temp.mkdir()
    (tmp_path / "LEAFBIND.CFG").write_bytes(f"{temp}\r\nYES\r\n".encode())
    return tmp_path


def add_magazine(directory, name="V001I002.MAG", title="Test Gazette"):
    info = magazine_info(title, "Tests And Trials", "March 1993")
    (directory / name).write_bytes(doorkit.stored_lzh([("maginfo.dat", info), ("levels.dat", b"")], STAMP))


# --- running the door ------------------------------------------------------

class Door:
    def __init__(self, args, cwd):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(LEAFDOOR, list(args), cwd=str(cwd), dimensions=(25, 80),
                                   env=dict(os.environ, TERM="xterm"))
        self.eof = False

    def _pump(self, timeout):
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
            self.stream.feed(data)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            self.eof = True

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def wait_for(self, needle, timeout=15):
        deadline = time.monotonic() + timeout
        while needle not in self.text():
            if self.eof or time.monotonic() > deadline:
                raise AssertionError(f"{needle!r} never appeared; screen:\n{self.text()}")
            self._pump(0.05)

    def send(self, keys):
        self.child.send(keys)

    def finish(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not self.eof:
            if time.monotonic() > deadline:
                self.child.kill(9)
                raise AssertionError(f"door did not end; screen:\n{self.text()}")
            self._pump(0.1)
        self.child.wait()
        return self.child.exitstatus


def run(args, cwd, timeout=15):
    door = Door(args, cwd)
    code = door.finish(timeout)
    return code, door.text()


def lines_of(text):
    return text.split("\n")


# --- usage -------------------------------------------------------------------

@pytest.mark.parametrize("args", [[], ["-?"], ["/?"], ["-L", "-?"]])
def test_usage_screen(scratch, args):
    code, text = run(args, scratch)
    assert code == 0
    rows = lines_of(text)
    # The usage screen clears the screen first, so it starts at the top.
    assert rows[:len(USAGE)] == USAGE


# --- command-line and door-file errors: exit code 1 ----------------------------

@pytest.mark.parametrize("args,message", [
    (["x"], "Invalid command line option (x)"),
    (["-l", "ISSUE.MAG"], "Invalid command line option (issue.mag)"),
    (["-p0"], "Invalid communications port setting (Port 0)"),
    (["-p9"], "Invalid communications port setting (Port 9)"),
    (["-b0"], "Invalid baud rate setting (0)"),
    (["-bFast"], "Invalid baud rate setting (fast)"),
    (["-o0"], "Invalid lock baud rate setting (0)"),
    (["-fissue.txt"], "Specified file does not end in .MAG or .PUB"),
    (["-fMISSING.MAG"], "missing.mag not found"),
    (["-dNOWHERE.SYS"], "Door file not found"),
    (["-h57"], "Error initializing communications port"),
    (["-cFOO"], "Invalid character set (foo), use CP437, UTF8, ASCII or AUTO"),
    (["-c", "-l"], "Invalid character set (), use CP437, UTF8, ASCII or AUTO"),
])
def test_errors_end_with_exit_code_one(scratch, args, message):
    code, text = run(args, scratch)
    assert code == 1
    rows = lines_of(text)
    assert "Leafdoor Error : " + message in rows
    at = rows.index("Leafdoor Error : " + message)
    assert rows[at - 1] == "" and rows[at + 1] == ""
    assert rows[0] == "Leafdoor v1.0"


@pytest.mark.parametrize("content,message", [
    (door_sys(l1="COM9:"), "Invalid communications port setting (Port COM9:)"),
    (door_sys(l1="CO"), "Invalid communications port setting (Port CO)"),
    (door_sys(l2="0"), "Invalid baud rate setting (0)"),
    (door_sys(l2="fast"), "Invalid baud rate setting (fast)"),
])
def test_door_file_errors(scratch, content, message):
    (scratch / "DOOR.SYS").write_bytes(content.encode())
    code, text = run(["-dDOOR.SYS"], scratch)
    assert code == 1
    assert "Leafdoor Error : " + message in lines_of(text)


# --- configuration errors: exit code 0, before the arguments are looked at ----

def test_missing_configuration_stops_before_the_usage_screen(tmp_path):
    code, text = run([], tmp_path)
    assert code == 0
    rows = lines_of(text)
    assert rows[0] == "Leafdoor v1.0"
    assert 'Error (0) : File "LEAFBIND.CFG" not found' in rows
    assert "Usage : LEAFDOOR" not in text


@pytest.mark.parametrize("second_line", ["Y", " yes", "yes ", ""])
def test_bad_downloads_line(scratch, second_line):
    temp = scratch / "magtemp"
    (scratch / "LEAFBIND.CFG").write_bytes(f"{temp}\r\n{second_line}\r\n".encode())
    code, text = run(["-x"], scratch)
    assert code == 0
    assert "Error (2) : LEAFBIND.CFG error" in lines_of(text)


def test_missing_temporary_directory(scratch):
    (scratch / "LEAFBIND.CFG").write_bytes(f"{scratch}/nowhere\r\nNO\r\n".encode())
    code, text = run(["x"], scratch)
    assert code == 0
    assert f"Error (0) : Directory {scratch}/nowhere/ (3)" in text.replace("\n", "")
    assert "Leafdoor Error" not in text


# --- the hand-over -------------------------------------------------------------

@pytest.mark.parametrize("args", [["-l"], ["-P3", "-L"], ["/L", "-x5"], ["-l", "-p2", "-h4"]])
def test_local_mode_hands_over_to_the_catalog(scratch, args):
    # -l cannot be withdrawn, and no port is opened: an empty directory
    # then ends in the catalog.
    code, text = run(args, scratch)
    assert code == 1
    assert NO_MAGAZINES in lines_of(text)


@pytest.mark.parametrize("first_line", ["COM0:", "LOCAL"])
def test_door_file_asks_for_local_mode(scratch, first_line):
    (scratch / "door.sys").write_bytes(door_sys(l1=first_line).encode())
    # The argument is lower-cased with the rest; the file is found anyway.
    code, text = run(["-dDOOR.SYS"], scratch)
    assert code == 1
    assert NO_MAGAZINES in lines_of(text)


def test_catalog_prompt_and_quit(scratch):
    add_magazine(scratch)
    door = Door(["-l", "-t30"], scratch)
    door.wait_for("Test Gazette")
    assert EXPIRED not in door.text()
    door.send("q\r")
    assert door.finish() == 0


def test_local_session_without_a_keyboard_ends(scratch):
    # Nobody can ever answer the catalog's prompt: the door must not wait
    # for ever, holding its node.
    add_magazine(scratch)
    r = subprocess.run([LEAFDOOR, "-l"], cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True, timeout=15)
    assert r.returncode == 0
    assert r.stdout.decode("cp437").splitlines()[-1] == "Local keyboard closed"


@pytest.mark.parametrize("argv,door_minutes,expires", [
    (["-l", "-t1"], None, True),
    (["-l", "-t2"], None, False),
    (["-l", "-t0"], None, False),      # out of range: the full day
    (["-l", "-tabc"], None, False),
    (["-t30", "-dDOOR.SYS"], "1", True),   # the door file comes later and wins
    (["-dDOOR.SYS", "-t1"], "30", False),  # -t after the door file is ignored
    (["-dDOOR.SYS"], "5", False),
    (["-dDOOR.SYS"], "0", True),       # no time left: the call ends at the first prompt
    (["-dDOOR.SYS"], "-4", True),
])
def test_time_limit_at_the_first_prompt(scratch, argv, door_minutes, expires):
    add_magazine(scratch)
    if door_minutes is not None:
        (scratch / "DOOR.SYS").write_bytes(door_sys(l19=door_minutes).encode())
    door = Door(argv, scratch)
    if expires:
        door.wait_for(EXPIRED)
        door.wait_for("Returning to BBS ...")
        door.wait_for("To Continue...")
        door.send("\r")
    else:
        door.wait_for("Test Gazette")
        door._pump(0.2)
        assert EXPIRED not in door.text()
        door.send("q\r")
    assert door.finish() == 0


def test_auto_view_file_found_whatever_its_case(scratch):
    add_magazine(scratch, "ISSUE.MAGX")
    # Taken as a magazine (three characters after the dot count) and found
    # although the argument was lower-cased: the visit opens it. The catalog
    # would have found nothing here ("*.MAG" does not match it).
    door = Door(["-l", "-fissue.magx"], scratch)
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline and not door.eof:
        door._pump(0.05)
    assert not door.eof, door.text()
    assert "Leafdoor Error" not in door.text()
    door.send("q\r")
    assert door.finish() == 0


# --- a caller on standard input and output (-h0) ------------------------------

def test_caller_on_stdio_hangs_up_and_frees_the_node(scratch):
    add_magazine(scratch)
    proc = subprocess.Popen([LEAFDOOR, "-h0"], cwd=scratch, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Wait until the caller has the catalog, then hang up.
    seen = b""
    deadline = time.monotonic() + 15
    os.set_blocking(proc.stdout.fileno(), False)
    while b"Test Gazette" not in seen and time.monotonic() < deadline:
        chunk = proc.stdout.read()
        if chunk:  # None or b"" when nothing waits
            seen += chunk
        else:
            time.sleep(0.05)
    assert b"Test Gazette" in seen
    proc.stdin.close()
    code = proc.wait(timeout=15)
    err = proc.stderr.read().decode()
    assert code == 0
    assert "Carrier Lost" in err
    # The report is the sysop's: the caller is not told.
    assert b"Carrier Lost" not in seen


def test_caller_on_stdio_errors_go_to_stderr(scratch):
    proc = subprocess.run([LEAFDOOR, "-h0"], cwd=scratch, stdin=subprocess.PIPE,
                          capture_output=True, timeout=15)
    assert proc.returncode == 1
    assert proc.stdout == b""
    assert NO_MAGAZINES in proc.stderr.decode()


# --- several nodes in one directory ----------------------------------------------

def test_second_node_works_in_a_node_directory_of_its_own(scratch):
    add_magazine(scratch)
    temp = scratch / "magtemp"
    first = Door(["-l"], scratch)
    first.wait_for("Test Gazette")
    (scratch / "DOOR.SYS").write_bytes(door_sys(l4="3").encode())
    second = Door(["-dDOOR.SYS"], scratch)
    second.wait_for("Test Gazette")
    # The second door scanned the catalog in NODE3 (its node number); the
    # first door's files were left alone.
    assert (temp / "NODE3" / "maginfo.dat").is_file()
    assert (temp / "NODE3.TMP").is_dir()
    assert (temp / "maginfo.dat").is_file()
    second.send("q\r")
    assert second.finish() == 0
    first.send("q\r")
    assert first.finish() == 0
    # Once the first door has gone, the next one works in the directory itself.
    (temp / "maginfo.dat").unlink()
    third = Door(["-l"], scratch)
    third.wait_for("Test Gazette")
    assert (temp / "maginfo.dat").is_file()
    third.send("q\r")
    assert third.finish() == 0


def test_caller_on_a_pty_as_controlling_terminal_hangs_up(scratch):
    """The BBS runs the door with the caller's pty as its terminal: the
    hang-up must end the door as a lost carrier (not kill it by SIGHUP)."""
    import fcntl
    import pty
    import select
    import termios
    add_magazine(scratch)
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([LEAFDOOR, "-h0"], cwd=scratch, stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, preexec_fn=take_terminal)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 15
    while b"Quit" not in seen and time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            seen += os.read(master, 4096)
    assert b"Quit" in seen
    os.close(master)  # the caller hangs up
    code = proc.wait(timeout=15)
    assert code == 0
    assert "Carrier Lost" in proc.stderr.read().decode()


@pytest.fixture
def short_scratch():
    """A scratch directory with a short path: the file masks of the archive
    and transfer services take at most 79 characters."""
    import shutil
    import tempfile
    path = tempfile.mkdtemp(prefix="ld", dir="/tmp")
    temp = os.path.join(path, "t")
    os.mkdir(temp)
    with open(os.path.join(path, "LEAFBIND.CFG"), "wb") as f:
        f.write(f"{temp}\r\nYES\r\n".encode())
    import pathlib
    yield pathlib.Path(path)
    shutil.rmtree(path, ignore_errors=True)


def test_remote_caller_downloads_through_the_transfers(short_scratch):
    """The hand-over wires the browser's downloads to the transfers: a
    caller on standard I/O takes the whole magazine as ASCII."""
    scratch = short_scratch
    article = b"Hello from the article.\r\n"
    info = magazine_info("Test Gazette", "Tests And Trials", "March 1993")
    (scratch / "V001I002.MAG").write_bytes(doorkit.stored_lzh([
        ("maginfo.dat", info),
        ("levels.dat", doorkit.level_entry(1, "The Article", filename="art1.txt", author="A. Writer")),
        ("art1.txt", article),
    ], STAMP))
    proc = subprocess.Popen([LEAFDOOR, "-h0"], cwd=scratch, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.set_blocking(proc.stdout.fileno(), False)
    seen = [b""]

    def wait_for(needle, timeout=15):
        deadline = time.monotonic() + timeout
        while needle not in seen[0]:
            assert time.monotonic() < deadline, (needle, seen[0][-300:])
            chunk = proc.stdout.read()
            if chunk:
                seen[0] += chunk
            else:
                time.sleep(0.05)

    def answer(keys):
        seen[0] = b""
        proc.stdin.write(keys)
        proc.stdin.flush()

    try:
        wait_for(b"Quit) : ")
        answer(b"1\r")
        wait_for(b"Quit) : ")
        answer(b"D\r")
        wait_for(b"=Yes) ? ")
        answer(b"\r")
        wait_for(b"=Abort) : ")
        answer(b"7\r")
        wait_for(b"Enter article to view")
        assert b"Upload complete" in seen[0]
        assert article in seen[0]
        proc.stdin.close()
        assert proc.wait(timeout=15) == 0
    finally:
        if proc.poll() is None:
            proc.kill()


@pytest.mark.parametrize("graphics,coloured", [("GR", True), ("gr", True), ("NG", False)])
def test_door_file_graphics_line_chooses_colour(scratch, graphics, coloured):
    add_magazine(scratch)
    (scratch / "DOOR.SYS").write_bytes(door_sys(l20=graphics).encode())
    door = Door(["-dDOOR.SYS"], scratch)
    door.wait_for("Test Gazette")
    row = next(y for y, line in enumerate(door.screen.display) if "Test Gazette" in line)
    x = door.screen.display[row].index("Test Gazette")
    # Without colour nothing but the plain grey text reaches the screen.
    assert (door.screen.buffer[row][x].fg != "white") == coloured
    door.send("q\r")
    assert door.finish() == 0


@pytest.mark.parametrize("emulation,coloured", [("1", True), ("0", False)])
def test_door32_on_standard_io(scratch, emulation, coloured):
    add_magazine(scratch)
    (scratch / "door32.sys").write_bytes(
        f"1\r\n0\r\n38400\r\nBBS\r\n1\r\nReal\r\nNick\r\n10\r\n30\r\n{emulation}\r\n2\r\n"
        .encode())
    proc = subprocess.Popen([LEAFDOOR, "-dDOOR32.SYS"], cwd=scratch, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(b"q\r", timeout=15)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0
    assert b"Test Gazette" in out
    assert (b"\x1b[" in out) == coloured
    assert b"Leafdoor Error" not in err
