"""A remote caller on the far end of a pty (-h on its slave) and of a TCP
loopback connection (DOOR32.SYS comm type 2): the real leafdoor, the caller's
screen and the sysop's screen both read with pyte."""
import fcntl
import os
import struct
import sys
import termios
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import (AFTER_ARTICLE, ARTICLE_PROMPT, CATALOG_PROMPT, CHOOSE,  # noqa: E402
                       CLEAR_COLOUR, CONTINUE, PRESS_ENTER)

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")


world = remotekit.world_fixture("remote")
make_door = remotekit.make_door


def open_magazine(door):
    door.answer(CATALOG_PROMPT, "1\r")
    door.wait(lambda: "Welcome to Far Line (colour)" in door.caller.text(), "the introduction")
    door.answer(PRESS_ENTER, "\r")
    door.wait_caller_prompt(ARTICLE_PROMPT)


@pytest.mark.parametrize("line", ["pty", "tcp"])
def test_caller_walks_into_an_article_and_out(make_door, line):
    door = make_door(line)
    door.wait_caller_prompt(CATALOG_PROMPT)
    # The catalog begins with the clear screen of a colour caller, exactly.
    assert door.caller.data().startswith(CLEAR_COLOUR)
    door.assert_screens_match()
    assert "Far Line (Magazine)" in door.caller.text()

    open_magazine(door)
    door.assert_screens_match()

    # The short article, with a 0xFF in it.
    door.caller.send("1\r")
    door.answer(CHOOSE, "\r")
    door.wait_caller_prompt(AFTER_ARTICLE)
    door.assert_screens_match()
    assert "Price: 5\u00a0 pounds" in door.caller.text()
    data = door.caller.data()
    assert data.count(b"Price: 5\xff pounds") == 1
    if line == "tcp":
        # On the wire the telnet stream carries it doubled.
        assert bytes(door.caller.raw).count(b"Price: 5\xff\xff pounds") == 1
    door.caller.send("\r")

    # The long one pauses every 23 lines.
    door.answer(ARTICLE_PROMPT, "2\r")
    door.answer(CHOOSE, "\r")
    door.wait_caller_prompt(CONTINUE)
    door.assert_screens_match()
    assert "Long story line 23" in door.caller.text()
    assert "Long story line 24" not in door.caller.text()
    door.caller.send("\r")
    door.wait(lambda: "Long story line 46" in door.caller.text(), "the second page")
    door.wait_caller_prompt(CONTINUE)
    door.caller.send("\r")
    door.wait_caller_prompt(AFTER_ARTICLE)
    door.assert_screens_match()
    door.caller.send("\r")

    door.answer(ARTICLE_PROMPT, "q\r")
    door.wait(lambda: "Thanks for reading Far Line (colour)" in door.caller.text(), "the leaving screen")
    door.answer(PRESS_ENTER, "\r")
    door.answer(CATALOG_PROMPT, "q\r")
    assert door.finish() == 0

    if line == "pty":
        # The line is left up for the BBS: no hang-up on close, and DTR
        # still raised where the tty has modem lines (a pty has none).
        fd = os.open(door.tty_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            assert termios.tcgetattr(fd)[2] & termios.HUPCL == 0
            try:
                bits = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0)))[0]
            except OSError:
                bits = None
            if bits is not None:
                assert bits & termios.TIOCM_DTR
        finally:
            os.close(fd)


def test_plain_caller_gets_a_lone_form_feed(make_door):
    door = make_door("tcp", emulation=0)
    door.wait_caller_prompt(CATALOG_PROMPT)
    data = door.caller.data()
    assert data.startswith(b"\x0c")
    assert b"\x1b" not in data
    # (The local screen shows that form feed as its glyph, so the two
    # screens differ here by design.)
    assert "Far Line (Magazine)" in door.caller.text()
    door.caller.send("q\r")
    assert door.finish() == 0


def hang_up_at_menu(door):
    open_magazine(door)


def hang_up_in_article(door):
    open_magazine(door)
    door.caller.send("2\r")
    door.answer(CHOOSE, "\r")
    door.wait(lambda: b"Long story line 01" in door.caller.data(), "the article")


def hang_up_at_press_enter(door):
    door.answer(CATALOG_PROMPT, "1\r")
    door.wait_caller_prompt(PRESS_ENTER)


@pytest.mark.parametrize("line", ["pty", "tcp"])
@pytest.mark.parametrize("where", [hang_up_at_menu, hang_up_in_article, hang_up_at_press_enter],
                         ids=["menu", "article", "press-enter"])
def test_hang_up_ends_the_door_quietly(world, make_door, line, where):
    door = make_door(line)
    where(door)
    door.settle(0.1)
    before = remotekit.snapshot(*world)
    start = time.time()
    door.caller.hangup()
    code = door.finish(timeout=10)
    took = time.time() - start
    assert code == 0
    assert took < 2.0, "the door took %.2f s to notice" % took
    assert "Carrier Lost" in door.local_text(), door.dump()
    # Every file is left as it was (the magazine's unpacked copy included).
    after = remotekit.snapshot(*world)
    after.pop(os.path.join(world[0], "DOOR32.SYS"), None)
    before.pop(os.path.join(world[0], "DOOR32.SYS"), None)
    assert after == before
