"""The text files sysops really have, shown by the real leafdoor to real
callers: an article saved by a Linux editor (LF line ends), art with a
SAUCE record and a comment block, with and without the Ctrl-Z before it,
an introduction drawn with iCE colours (bright backgrounds flagged in its
SAUCE record) to a code page 437 ANSI-BBS terminal, to a UTF-8 VT one and
on the local screen, cell by cell; a catalog of 26 magazines with themes
paged on a 24-line screen; Backspace from tmux through the real telnet
client; and the clean end of a session."""
import codecs
import os
import re
import shutil
import socket
import subprocess
import sys

import pyte
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "remote"))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
import remotekit  # noqa: E402
from remotekit import AFTER_ARTICLE, CHOOSE, PRESS_ENTER  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

CATALOG = "Enter magazine or publication to view (1-1,Q=Quit) : "
TOP = "Enter article to view (1-3,Q=Quit) : "
ESC = "\x1b"


def sauce(flags=0, width=80, comments=0):
    """A SAUCE record of character art (ANSI) as art editors write it."""
    r = bytearray(b" " * 128)
    r[0:7] = b"SAUCE00"
    r[7:17] = b"Test title"
    r[42:48] = b"Artist"
    r[82:90] = b"19950601"
    r[94], r[95] = 1, 1
    r[96], r[97] = width & 0xFF, width >> 8
    r[104], r[105] = comments, flags
    return bytes(r)


def comments(*lines):
    return b"COMNT" + b"".join(l.encode().ljust(64) for l in lines)


# The introduction: blink on coloured backgrounds, which iCE art means as
# bright backgrounds; its record has a comment block and no Ctrl-Z.
ICE_ART = (ESC + "[0;5;41;37m ICE RED " + ESC + "[0;44;33m plain blue " + ESC + "[0m\r\n" +
           ESC + "[5;46;30m bright cyan " + ESC + "[25m dim cyan " + ESC + "[0m\r\n" +
           ESC + "[1;5;42;37m BOLD ON BRIGHT GREEN " + ESC + "[0m\r\n").encode()
LINUX_ARTICLE = b"".join(b"Linux line %d\n" % i for i in range(1, 8))
SIGNED_ART = (ESC + "[1;36mSigned art\r\n" + ESC + "[0mby an artist\r\n").encode()
BARE_ART = b"Bare art\r\nno Ctrl-Z\r\n"

SCRIPT = """; Art and Linux text: the magazine of the screen tests.
title "screen files"
theme "what editors write"
date june 1995
volume 5
issue 1
introduction intro.ans intro.asc
leaving leave.ans leave.asc
level 1 "Linux Story" linux.txt author "Tux Penguin"
level 1 "Signed Art" signed.ans
level 1 "Bare Art" bare.ans
"""


def write_cfg(d, temp):
    with open(os.path.join(d, "LEAFBIND.CFG"), "wb") as f:
        f.write(("%s/\r\nNO\r\n" % temp).encode())


def board_dirs(tmp_path_factory, name):
    """A scratch board: the door's directory and the sysop's source
    directory, each with a LEAFBIND.CFG naming one temporary directory."""
    tmp = str(tmp_path_factory.mktemp(name))
    door, temp, src = (os.path.join(tmp, d) for d in ("door", "temp", "src"))
    for d in (door, temp, src):
        os.makedirs(d)
    write_cfg(door, temp)
    write_cfg(src, temp)
    return door, temp, src


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    door, temp, src = board_dirs(tmp_path_factory, "screen")
    files = {
        "screen.scr": SCRIPT.replace("\n", "\r\n").encode(),
        "intro.ans": ICE_ART + comments("iCE colours", "drawn for the door") + sauce(1, 80, 2),
        "intro.asc": b"Screen files\r\n",
        "leave.ans": b"So long\r\n",
        "leave.asc": b"So long\r\n",
        "linux.txt": LINUX_ARTICLE,
        "signed.ans": SIGNED_ART + b"\x1a" + comments("signed") + sauce(0, 80, 1),
        "bare.ans": BARE_ART + sauce(0),
    }
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    r = subprocess.run([remotekit.LEAFBIND, "cm", "screen", door], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    assert os.path.exists(os.path.join(door, "v005i001.mag")), r.stdout.decode("cp437")
    return door


# ---------------------------------------------------------------- terminals

class Colours:
    """pyte as a terminal of 16 colours that also keeps blink (this pyte
    has no blink of its own, and folds a bright background, 100 to 107,
    into bold): both are kept in the background's name, "brightred",
    "blue~blink"."""
    _blink = False
    _bright_bg = False

    def select_graphic_rendition(self, *attrs):
        for a in attrs or (0,):
            if 100 <= a <= 107:
                super().select_graphic_rendition(a - 60)
                self._bright_bg = True
            else:
                super().select_graphic_rendition(a)
                if a == 0:
                    self._blink = self._bright_bg = False
                elif a == 5:
                    self._blink = True
                elif a == 25:
                    self._blink = False
                elif 40 <= a <= 49:
                    self._bright_bg = False
            bg = self.cursor.attrs.bg.replace("~blink", "").replace("bright", "")
            bg = ("bright" if self._bright_bg else "") + bg + ("~blink" if self._blink else "")
            self.cursor.attrs = self.cursor.attrs._replace(bg=bg)


class VtScreen(Colours, remotekit.SaveRestore, pyte.Screen):
    pass


class BbsScreen(Colours, remotekit.SaveRestore, remotekit.CallerScreen):
    """A BBS terminal of DOS callers, with its bright-background mode
    (ESC [?33h on, ESC [?33l off): while it is on, blinking cells show
    their background bright instead."""
    ice = False
    switches = 0

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and 33 in modes:
            self.ice = True
            self.switches += 1
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and 33 in modes:
            self.ice = False
        super().reset_mode(*modes, **kwargs)


class LocalScreen(Colours, pyte.Screen):
    pass


def start(world, kind="bbs", args=(), rows=25):
    door = remotekit.RemoteDoor(world, "pty", args=list(args))
    # The sysop's terminal, read with bright backgrounds kept.
    door.screen = LocalScreen(80, 25)
    door.stream = pyte.ByteStream(door.screen)
    caller = door.caller
    if kind == "vt":
        screen, stream = VtScreen(80, rows), None
        stream = remotekit.SaveRestoreStream(screen)
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
    else:
        screen = BbsScreen(80, rows)
        stream = remotekit.AnsiBbsStream(screen)
        decoder = codecs.getincrementaldecoder("cp437")()
    caller.use_terminal(screen, stream, decoder)
    return door


def cell(screen, r, c):
    """What a cell shows: character, bright text, colours, blink. A
    blinking cell under a BBS terminal's bright-background mode shows its
    background bright and does not blink."""
    ch = screen.buffer[r][c]
    fg = "white" if ch.fg == "default" else ch.fg
    blink = ch.bg.endswith("~blink")
    bg = ch.bg.replace("~blink", "")
    bg = {"default": "black", "brightdefault": "brightblack"}.get(bg, bg)
    if blink and getattr(screen, "ice", False):
        bg, blink = "bright" + bg, False
    if ch.reverse:
        fg, bg = bg, fg
    if ch.data == " ":
        return (" ", bg, blink)
    return (ch.data, ch.bold, fg, bg, blink)


def assert_cells_match(door):
    door.settle()
    door.caller.pump()
    local, far = door.screen, door.caller.screen
    diff = [(r + 1, c + 1, cell(local, r, c), cell(far, r, c))
            for r in range(25) for c in range(80) if cell(local, r, c) != cell(far, r, c)]
    assert not diff, "%d cells differ, first %s\n%s" % (len(diff), diff[:4], door.dump())


def text_of(screen):
    return "\n".join(l.rstrip() for l in screen.display)


# ---------------------------------------------------------------- the tests

@pytest.mark.parametrize("kind,args", [("bbs", []), ("vt", ["-cUTF8"])])
def test_ice_introduction_cell_by_cell(world, kind, args):
    door = start(world, kind, args)
    try:
        door.answer(CATALOG, "1\r")
        door.wait_caller_prompt(PRESS_ENTER)
        assert_cells_match(door)
        local, far = door.screen, door.caller.screen
        # Row 1: " ICE RED " on bright red, light grey, not blinking, on
        # both screens; " plain blue " stays dim. Row 3: bright text on
        # bright green.
        for screen in (local, far):
            assert cell(screen, 0, 1) == ("I", False, "white", "brightred", False)
            assert cell(screen, 0, 10) == ("p", False, "brown", "blue", False)
            assert cell(screen, 1, 1) == ("b", False, "black", "brightcyan", False)
            assert cell(screen, 1, 14) == ("d", False, "black", "cyan", False)
            assert cell(screen, 2, 1) == ("B", True, "white", "brightgreen", False)
        text = door.caller.text() + door.local_text()
        assert "SAUCE" not in text and "COMNT" not in text and "iCE colours" not in text
        data = door.caller.data()
        if kind == "bbs":
            assert far.ice and far.switches == 1
            assert data.count(b"\x1b[?33h") == 1
        else:
            assert b"[?33" not in data and b"\x1b[0;37;101m ICE RED " in data
        # The next screen takes the bright backgrounds away.
        door.caller.send("\r")
        door.wait_caller_prompt(TOP)
        if kind == "bbs":
            assert not far.ice
            assert door.caller.data().count(b"\x1b[?33l") == 1
        assert_cells_match(door)
        door.caller.send("q\r")
        door.wait_caller_prompt(PRESS_ENTER)
        door.caller.send("\r")
        door.wait_caller_prompt(CATALOG)
        door.caller.send("q\r")
        assert door.finish() == 0
    finally:
        door.close()


def test_local_mode_shows_bright_backgrounds(world):
    # The door alone on the sysop's terminal (-l): the same cells.
    door = start(world, "bbs", ["-l"])
    try:
        door.wait(lambda: CATALOG.rstrip() in door.local_text(), "the catalog")
        door.proc.write(b"1\r")
        door.wait(lambda: PRESS_ENTER in door.local_text(), "the introduction")
        door.settle()
        local = door.screen
        assert cell(local, 0, 1) == ("I", False, "white", "brightred", False)
        assert cell(local, 1, 14) == ("d", False, "black", "cyan", False)
        assert cell(local, 2, 1) == ("B", True, "white", "brightgreen", False)
    finally:
        door.close()


def test_linux_article_and_signed_art_on_both_screens(world):
    door = start(world)
    try:
        door.answer(CATALOG, "1\r")
        door.answer(PRESS_ENTER, "\r")
        door.answer(TOP, "1\r")
        door.answer(CHOOSE, "\r")
        door.wait_caller_prompt(AFTER_ARTICLE)
        door.settle()
        # Every line starts at the left edge on both screens: no staircase.
        for lines in (door.caller.lines(), door.local_lines()):
            rows = [l for l in lines if "Linux line" in l]
            assert rows == ["Linux line %d" % i for i in range(1, 8)], "\n".join(lines)
        assert b"Linux line 1\r\nLinux line 2\r\n" in door.caller.data()
        # The art with a record after its Ctrl-Z, and the one without.
        for choice, shown in (("2\r", "Signed art"), ("3\r", "no Ctrl-Z")):
            door.caller.send("\r")
            door.answer(TOP, choice)
            door.answer(CHOOSE, "\r")
            door.wait_caller_prompt(AFTER_ARTICLE)
            door.settle()
            assert shown in door.caller.text() and shown in door.local_text()
        data = door.caller.data()
        for word in (b"SAUCE", b"COMNT", b"Test title", b"Artist", b"signed  "):
            assert word not in data, word
        assert "SAUCE" not in door.local_text()
        door.caller.send("\r")
        door.answer(TOP, "q\r")
        door.answer(PRESS_ENTER, "\r")
        door.answer(CATALOG, "q\r")
        assert door.finish() == 0
        # Quitting resets the colours and ends the line the "q" stands on.
        assert door.caller.data().endswith(b"q\x1b[0m\r\n")
    finally:
        door.close()


@pytest.fixture(scope="module")
def catalog26(tmp_path_factory):
    door, temp, src = board_dirs(tmp_path_factory, "catalog26")
    with open(os.path.join(src, "a.txt"), "wb") as f:
        f.write(b"An article.\r\n")
    for i in range(1, 27):
        script = ('title "magazine %d"\r\ntheme "theme of issue %d"\r\ndate may 1995\r\n'
                  'volume %d\r\nissue 1\r\nlevel 1 "Story" a.txt\r\n' % (i, i, i))
        with open(os.path.join(src, "m%02d.scr" % i), "wb") as f:
            f.write(script.encode())
        subprocess.run([remotekit.LEAFBIND, "cm", "m%02d" % i, door], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=60, check=True)
    assert len([n for n in os.listdir(door) if n.endswith(".mag")]) == 26
    return door


def test_26_magazines_with_themes_page_on_a_24_line_screen(catalog26):
    more = "Enter magazine or publication to view (1-26,[ENTER]=More,Q=Quit) :"
    last = "Enter magazine or publication to view (1-26,Q=Quit) :"
    door = start(catalog26, rows=24)
    try:
        seen = set()
        pages = 0
        while True:
            def prompt_up():
                at = door.caller.screen.cursor.y
                row = door.caller.lines()[at]
                return (door.caller.data().count(b"Enter magazine or publication") == pages + 1 and
                        (row.endswith(more) or row.endswith(last)))
            door.wait(prompt_up, "prompt %d" % (pages + 1))
            door.settle()
            screen = door.caller.text()
            if pages == 0:
                # The heading is still on the screen at the first prompt.
                assert "Publications/Magazines currently available" in screen, screen
            numbers = [int(n) for n in re.findall(r"\[ *(\d+)\]", screen)]
            themes = [int(n) for n in re.findall(r"Theme Of Issue (\d+)", screen)]
            new = [n for n in numbers if n not in seen]
            assert new, screen
            # Every entry listed since the last prompt is on the screen with
            # its theme line, and so is the line of that prompt.
            for n in new:
                assert n in themes, (n, screen)
            if pages > 0:
                assert screen.splitlines()[0].startswith(more), screen
            seen.update(new)
            pages += 1
            if door.caller.lines()[door.caller.screen.cursor.y].endswith(last):
                break
            # The prompt stands on the last or next-to-last line.
            assert door.caller.screen.cursor.y >= 22, screen
            door.caller.send("\r")
        assert seen == set(range(1, 27))
        assert pages == 3
        door.caller.send("q\r")
        assert door.finish() == 0
    finally:
        door.close()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


@pytest.mark.skipif(not all(shutil.which(p) for p in ("tmux", "telnet", "systemd-socket-activate")),
                    reason="needs tmux, telnet and systemd-socket-activate")
def test_backspace_from_tmux_through_telnet(world):
    from tmuxkit import Pane
    port = free_port()
    host = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd",
                             "-a", remotekit.LEAFDOOR, "-h0", "-cUTF8"], cwd=world,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    pane = None
    try:
        assert b"Listening on" in host.stderr.readline()
        pane = Pane("telnet 127.0.0.1 %d; sleep 60" % port)
        pane.wait_for(CATALOG)
        # tmux's Backspace key sends DEL (127), as xterm's and PuTTY's do.
        pane.keys("x")
        pane.wait_for(CATALOG + "x")
        pane.keys("BSpace")
        pane.keys("1", "Enter")
        screen = pane.wait_for(PRESS_ENTER)
        assert "\u2302" not in screen   # DEL is no house sign
        pane.keys("Enter")
        pane.wait_for(TOP)
        pane.keys("q", "Enter")
        pane.wait_for(PRESS_ENTER)
        pane.keys("Enter")
        pane.wait_for(CATALOG)
        pane.keys("q", "Enter")
        pane.wait_for("Connection closed by foreign host")
    finally:
        if pane:
            pane.close()
        host.terminate()
        host.wait(10)


def test_warning_at_five_minutes_left_with_a_six_minute_limit(world):
    # The real clock: with -t6 the fifth minute left begins after one
    # minute. The caller waits at the catalog's prompt meanwhile.
    warning = "You have 5 minutes left in this session."
    door = start(world, "bbs", ["-t6"])
    try:
        door.wait_caller_prompt(CATALOG)
        door.caller.send("1")
        door.wait(lambda: warning in door.caller.text(), "the warning", timeout=75)
        door.wait_caller_prompt(CATALOG + "1")
        door.settle()
        for lines in (door.caller.lines(), door.local_lines()):
            at = lines.index(warning)
            assert lines[at - 1] == CATALOG + "1" and lines[at + 1] == CATALOG + "1", "\n".join(lines)
        # In the prompt's own colour: bright green, as the answer.
        far = door.caller.screen
        row = [l.rstrip() for l in far.display].index(warning)
        assert cell(far, row, 0)[1:4] == (True, "green", "black")
        assert_cells_match(door)
        # The answer typed before the warning still counts.
        door.caller.send("\r")
        door.wait_caller_prompt(PRESS_ENTER)
        door.caller.send("\r")
        door.answer(TOP, "q\r")
        door.answer(PRESS_ENTER, "\r")
        door.answer(CATALOG, "q\r")
        assert door.finish() == 0
        assert door.caller.data().count(warning.encode()) == 1
    finally:
        door.close()
