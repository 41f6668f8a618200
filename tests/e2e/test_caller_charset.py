"""The caller's character set (-c) with the real leafdoor and a caller on the
far end of a pty or a socket. A modern terminal is modelled by pyte as it is
(UTF-8, VT: ESC [2J does not home, a form feed is a line feed); with -cUTF8
it must show every screen cell for cell as the door's local screen does.
AUTO is checked with a UTF-8 terminal and a CP437 one that answer cursor
reports and with one that never answers; ASCII sends no byte above 127
outside downloads; a caller without ANSI gets no ESC at all."""
import codecs
import os
import shutil
import subprocess
import sys
import time

import pyte
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import CHOOSE, CLEAR_COLOUR, CONTINUE, PRESS_ENTER, AFTER_ARTICLE  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

CATALOG = "Enter magazine or publication to view (1-1,Q=Quit) : "
TOP = "Enter article to view (1-1,D=Download magazine,Q=Quit) : "
COLUMNS = "Enter article to view (1-2,D=Download magazine,Q=Quit) : "
PROTOCOL = "Enter choice ([ENTER]=Abort) : "
INFO_END = "Press [ENTER] to continue ... "
PRE_TEXT = "BBS> door starting"   # what the caller's screen holds before the door
PROBE_CHAR = "\u2550"


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    tmp = str(tmp_path_factory.mktemp("charset"))
    door, temp, src = (os.path.join(tmp, d) for d in ("door", "temp", "src"))
    os.makedirs(door)
    os.makedirs(temp)
    shutil.copytree(os.path.join(HERE, "fixtures", "charset"), src)
    for d in (door, src):
        with open(os.path.join(d, "LEAFBIND.CFG"), "wb") as f:
            f.write(("%s/\r\nYES\r\n" % temp).encode())
    r = subprocess.run([remotekit.LEAFBIND, "cm", "charset", door], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    assert os.path.exists(os.path.join(door, "v004i001.mag")), r.stdout.decode("cp437")
    return door, src


class VtScreen(remotekit.SaveRestore, pyte.Screen):
    pass


class BbsScreen(remotekit.SaveRestore, remotekit.CallerScreen):
    pass


def make_terminal(caller, kind, answers):
    """Puts a terminal model on the caller's end: "vt" (UTF-8, pyte as it
    is, with save/restore) or "bbs" (CP437, homes on a clear and on a form
    feed). answers: whether it answers cursor position reports. The
    screen already holds PRE_TEXT, as a BBS leaves it."""
    if kind == "vt":
        screen = VtScreen(80, 25)
        stream = remotekit.SaveRestoreStream(screen)
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
    else:
        screen = BbsScreen(80, 25)
        stream = remotekit.AnsiBbsStream(screen)
        decoder = codecs.getincrementaldecoder("cp437")()
    stream.feed(PRE_TEXT)
    if answers:
        screen.write_process_input = lambda text: caller.send(text.encode("ascii"))
    caller.use_terminal(screen, stream, decoder)


@pytest.fixture
def make_door(world):
    doors = []

    def make(args, kind="vt", answers=False, line="pty", emulation=1):
        d = remotekit.RemoteDoor(world[0], line, args=args, emulation=emulation)
        make_terminal(d.caller, kind, answers)
        doors.append(d)
        return d
    yield make
    for d in doors:
        d.close()


# pyte's names of the console colours, and how to compare a cell.
def cell(screen, r, c, local):
    ch = screen.buffer[r][c]
    fg = "white" if ch.fg == "default" else ch.fg
    bg = "black" if ch.bg == "default" else ch.bg
    if ch.reverse:
        fg, bg = bg, fg
    if ch.data == " ":
        return (" ", bg)   # a blank shows no foreground
    return (ch.data, fg, bg)


def assert_cells_match(door):
    """Every cell of the caller's screen holds the local screen's character
    and colours, and both cursors stand in the same place."""
    door.settle()
    door.caller.pump()
    local, far = door.screen, door.caller.screen
    diff = [(r + 1, c + 1, cell(local, r, c, True), cell(far, r, c, False))
            for r in range(25) for c in range(80)
            if cell(local, r, c, True) != cell(far, r, c, False)]
    assert not diff, "%d cells differ, first %s\n%s" % (len(diff), diff[:4], door.dump())
    assert (local.cursor.y, local.cursor.x) == (far.cursor.y, far.cursor.x), door.dump()


# The walk: what the caller sends, the prompt then awaited (None: none
# awaited yet), and whether the screen is checked there.
WALK = [
    (None, CATALOG, True),
    ("1\r", PRESS_ENTER, True),
    ("\r", TOP, True),
    ("1\r", COLUMNS, True),            # the level's own menu file
    ("1\r", CHOOSE, True),
    ("i\r", INFO_END, True),
    ("\r", CHOOSE, False),
    ("d\r", PROTOCOL, True),
    ("\r", CHOOSE, False),
    ("\r", CONTINUE, True),
    ("\r", AFTER_ARTICLE, True),
    ("\r", COLUMNS, False),
    ("q\r", TOP, False),
    ("q\r", PRESS_ENTER, True),        # the leaving screen
    ("\r", CATALOG, False),
    ("q\r", None, False),
]


def walk(door, check):
    """Catalog, introduction, the menus, the information screen, the
    protocol menu, an article with box drawing and shades over two pages,
    the leaving screen; check() at every screen."""
    for keys, prompt, checked in WALK:
        if keys is not None:
            door.caller.send(keys)
        if prompt is not None:
            door.wait_caller_prompt(prompt)
        if checked:
            check()
    assert door.finish() == 0


def test_utf8_on_a_vt_terminal_shows_every_screen_as_the_local_screen(make_door):
    door = make_door(["-cUTF8"])
    seen = []

    def check():
        assert_cells_match(door)
        seen.append(door.caller.text())
    walk(door, check)
    text = "\n".join(seen)
    for ch in "╔═╗║╚╝╦╩╬░▒▓█▀▄▌▐■┌─┐│└┘éñÇ½√":
        assert ch in text, ch
    assert "═" * 70 in text     # the catalog's rule
    data = door.caller.data()
    assert b"\xcd" not in data and b"\x0c" not in data


def test_cp437_default_sends_the_files_as_they_are(make_door, world):
    # No -c and -cCP437 send the same bytes on the same walk; the screen
    # files reach the caller byte for byte and so does every line of the
    # article (its page prompts come between its lines).
    seen = []
    for args in ([], ["-cCP437"]):
        door = make_door(args, kind="bbs")
        walk(door, lambda: None)
        seen.append(door.caller.data())
    assert seen[0] == seen[1]
    for name in ("intro.ans", "menu.ans", "leave.ans", "boxes.txt"):
        with open(os.path.join(world[1], name), "rb") as f:
            text = f.read().split(b"\x1a")[0]
        lines = [l for l in text.split(b"\r\n") if l] if name == "boxes.txt" else [text]
        assert all(l in seen[0] for l in lines), name
    assert any(b > 127 for b in seen[0]) and b"\xcd" * 70 in seen[0]


def test_utf8_keys_come_back_as_cp437(make_door):
    # A typed é is code page 437 130; as an answer to the catalog it is no
    # choice, so the catalog comes again, having echoed it as UTF-8.
    door = make_door(["-cutf8"])
    door.wait_caller_prompt(CATALOG)
    door.caller.send("\u00e9".encode())
    door.wait(lambda: door.caller.text().count(CATALOG + "\u00e9") == 1, "the echo")
    assert door.local_text().count(CATALOG + "\u00e9") == 1
    door.caller.send("\r")
    door.caller.send("q\r")
    assert door.finish() == 0


@pytest.mark.parametrize("kind,want", [("vt", "utf8"), ("bbs", "cp437")])
def test_auto_asks_a_terminal_that_answers(make_door, kind, want):
    door = make_door(["-cAUTO"], kind=kind, answers=True)
    door.wait_caller_prompt(CATALOG, timeout=10)
    data = door.caller.data()
    probe, clear, _ = data.partition(b"\x1b[1m\x1b[40m")
    assert clear and probe.startswith(b"\x1b[s\x1b[6n")
    # The probe left nothing to see: replayed on the same screen as
    # before, the BBS's text and the cursor are as they were.
    replay = (VtScreen if kind == "vt" else BbsScreen)(80, 25)
    stream = (remotekit.SaveRestoreStream if kind == "vt" else remotekit.AnsiBbsStream)(replay)
    stream.feed(PRE_TEXT)
    stream.feed(probe.decode("utf-8" if kind == "vt" else "cp437"))
    assert replay.display[0].rstrip() == PRE_TEXT
    assert (replay.cursor.y, replay.cursor.x) == (0, len(PRE_TEXT))
    # The answers were no keys: both cursors stand right after the prompt
    # (wait_caller_prompt), and a quit ends the door at once.
    if want == "utf8":
        assert "═" * 70 in door.caller.text()
        assert b"\xe2\x95\x90" * 70 in data
        assert_cells_match(door)
    else:
        assert CLEAR_COLOUR in data and b"\xcd" * 70 in data
        assert door.local_lines() == door.caller.lines()
    door.caller.send("q\r")
    assert door.finish() == 0


def test_auto_without_an_answer_is_cp437_after_the_wait(make_door):
    door = make_door(["-cAUTO"], kind="bbs", answers=False)
    started = time.time()
    door.wait_caller_prompt(CATALOG, timeout=10)
    waited = time.time() - started
    assert 1.3 < waited < 6, waited
    data = door.caller.data()
    assert data.startswith(b"\x1b[s\x1b[6n")
    assert CLEAR_COLOUR in data and b"\xcd" * 70 in data
    assert door.local_lines() == door.caller.lines()
    door.caller.send("q\r")
    assert door.finish() == 0


def test_local_mode_does_not_probe(world):
    # Nothing to ask, and no 1.5 s to lose: the usual local session.
    child = remotekit.ptyprocess.PtyProcess.spawn([remotekit.LEAFDOOR, "-cAUTO", "-l"], cwd=world[0],
                                                  dimensions=(25, 80), env=dict(os.environ, TERM="xterm"))
    try:
        out = b""
        started = time.time()
        while CATALOG.encode() not in out.replace(b"\x1b[", b"") and time.time() - started < 10:
            try:
                out += child.read(65536)
            except EOFError:
                break
            if b"currently available" in out:
                break
        assert b"currently available" in out
        child.write(b"q\r")
        child.wait()
    finally:
        if child.isalive():
            child.terminate(force=True)


def test_ascii_sends_seven_bit_bytes_and_downloads_unchanged(make_door, world):
    door = make_door(["-cASCII"])
    walk(door, lambda: None)
    data = door.caller.data()
    assert max(data) < 128
    assert b"\x1b[" in data                     # still in colour
    assert b"+" + b"=" * 10 + b"+" + b"=" * 10 + b"+" in data
    assert b"=" * 70 in data and b"#" * 3 in data and b"Caf" + b"e" in data

    # The article as a plain ASCII download: the file's own bytes, in
    # either set.
    with open(os.path.join(world[1], "boxes.txt"), "rb") as f:
        article = f.read()
    for charset in ("-cASCII", "-cUTF8"):
        door = make_door([charset])
        door.answer(CATALOG, "1\r")
        door.answer(PRESS_ENTER, "\r")
        door.answer(TOP, "1\r")
        door.answer(COLUMNS, "1\r")
        door.answer(CHOOSE, "d\r")
        door.answer(PROTOCOL, "7\r")
        door.wait(lambda: b"Upload complete" in door.caller.data(), "the end of the upload", timeout=30)
        data = door.caller.data()
        start = data.index(b"Enter receive mode now")
        assert article in data[start:data.index(b"Upload complete")], charset


@pytest.mark.parametrize("args,line", [(["-cCP437"], "tcp"), (["-cUTF8"], "tcp"), (["-cASCII"], "tcp"),
                                       (["-cAUTO"], "tcp"), (["-cUTF8"], "doorsys"), (["-cAUTO"], "doorsys")],
                         ids=["cp437", "utf8", "ascii", "auto", "doorsys-utf8", "doorsys-auto"])
def test_a_caller_without_ansi_gets_no_escape(make_door, args, line):
    # DOOR32.SYS emulation 0 on a loopback telnet connection, or a DOOR.SYS
    # whose line 20 is not GR on a serial line (a pty's device). The
    # article, the menu file and the introduction's colour are all left out.
    door = make_door(args, line=line, emulation=0)
    door.wait_caller_prompt(CATALOG)
    door.caller.send("1\r")
    door.wait_caller_prompt(PRESS_ENTER)
    assert "Box and Shade (plain)" in door.caller.text()
    door.caller.send("\r")
    door.answer(TOP, "1\r")
    door.answer(COLUMNS, "1\r")
    door.answer(CHOOSE, "\r")
    door.wait_caller_prompt(CONTINUE)
    # The sysop sees the article as it is: its moves and colours applied.
    assert "12345YY restored" in door.local_text()
    cell = door.screen.buffer[1][0]
    assert cell.data == "\u2554" and cell.fg == "brown"
    door.caller.send("\r")
    door.answer(AFTER_ARTICLE, "\r")
    door.answer(COLUMNS, "q\r")
    door.answer(TOP, "q\r")
    door.answer(PRESS_ENTER, "\r")
    door.answer(CATALOG, "q\r")
    assert door.finish() == 0
    data = door.caller.data()
    assert b"\x1b" not in data
    assert b"Boxes, shades and accents" in data and b"ten to the right" in data
    assert b"12345XXYY restored" in data
    if args == ["-cUTF8"]:
        assert "░▒▓█".encode() in data
