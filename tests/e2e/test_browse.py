"""Browsing as a sysop does it: leafdoor -l in a real pty over magazines and
a publication compiled by the real leafbind, the screen read with pyte."""
import datetime
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "browser"))
import doorkit  # noqa: E402
from doorkit import ARTICLE_PROMPT, CATALOG_PROMPT, PRESS_ENTER, PUB_PROMPT, Door  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    return doorkit.build_world(tmp_path_factory.mktemp("browse"))


@pytest.fixture
def door(world):
    d = Door(world[0], "-l")
    yield d
    d.close()


def row_of(door, text):
    for i, line in enumerate(door.lines()):
        if text in line:
            return i
    raise AssertionError("%r is not on the screen:\n%s" % (text, door.dump()))


def open_tech_talk(door):
    door.answer(CATALOG_PROMPT % 2, "2\r")
    door.wait_text("Welcome to Tech Talk (colour)")
    door.answer(PRESS_ENTER, "\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 3)


def leave_tech_talk(door):
    door.answer(ARTICLE_PROMPT % 3, "q\r")
    door.wait_text("Thanks for reading Tech Talk (colour)")
    door.answer(PRESS_ENTER, "\r")


def test_catalog_publication_and_issue(world, door):
    door_dir, temp = world
    door.wait_cursor_after(CATALOG_PROMPT % 2)
    lines = door.lines()
    # The catalog: heading, then publications before magazines.
    assert lines[0].strip() == "Publications/Magazines currently available"
    assert lines[1].strip() == "Leafdoor v1.0"
    assert lines[2].strip() == "\u2550" * 70
    assert lines[4] == "The Daily Byte (Publication)" + "." * 42 + "[  1]"
    assert lines[5] == "Tech Talk (Magazine)" + "." * 50 + "[  2]"
    assert lines[6] == "  Gadgets And Gizmos"
    assert all(l == "" for l in lines[7:22])
    assert lines[22] == CATALOG_PROMPT.rstrip() % 2

    door.send("1\r")
    door.wait_cursor_after(PUB_PROMPT % 2)
    lines = door.lines()
    assert lines[0].strip() == "Magazines currently available"
    assert lines[4] == "volume 1 issue 1 (March 1993)" + "." * 41 + "[  1]"
    assert lines[5] == "  News Of The Day"
    assert lines[6] == "volume 1 issue 2 (April 1993)" + "." * 41 + "[  2]"
    assert lines[7] == "  News Of The Day"

    door.send("2\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 1)
    lines = door.lines()
    assert lines[0].strip() == "Articles contained in The Daily Byte"
    assert lines[1].strip() == "News Of The Day"
    assert lines[5] == "Front Page 2" + "." * 58 + "[  1]"
    # The issue is opened from its copy in the door's own directory, never
    # in the door's directory among the sysop's files.
    assert os.path.exists(os.path.join(temp, "NODE0.TMP", "v001i002.tmp"))
    assert not os.path.exists(os.path.join(door_dir, "v001i002.tmp"))
    assert "front2.txt" in os.listdir(temp)

    door.send("1\r")
    door.answer("Choose > ", "\r")
    door.wait_text("Front page of issue 2.")
    door.answer("[ENTER]=Returns to menu,[D]=Download Article > ", "\r")
    door.answer(ARTICLE_PROMPT % 1, "q\r")
    # Back in the publication's list, extracted again; the copy is gone.
    door.wait_cursor_after(PUB_PROMPT % 2)
    assert not os.path.exists(os.path.join(temp, "NODE0.TMP", "v001i002.tmp"))
    assert sorted(f.lower() for f in os.listdir(temp)) == [
        "magname.txt", "node0.tmp", "v001i001.lvl", "v001i001.mag", "v001i001.min", "v001i002.lvl",
        "v001i002.mag", "v001i002.min"]

    door.send("q\r")
    door.answer(CATALOG_PROMPT % 2, "q\r")
    assert door.finish() == 0


def test_headings_three_levels_and_menu_file(door):
    open_tech_talk(door)
    lines = door.lines()
    assert lines[0].strip() == "Articles contained in Tech Talk"
    assert lines[1].strip() == "Gadgets And Gizmos"
    assert lines[5].startswith("Features....")
    assert lines[6].startswith("Columns....")
    assert lines[7] == "Editorial" + "." * 61 + "[  3]"

    door.send("1\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 2)
    assert door.lines()[5].startswith("Hardware...")
    assert door.lines()[6].startswith("Software Story...")
    door.send("1\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 2)
    assert door.lines()[5].startswith("Long Article...")
    assert door.lines()[6].startswith("No Author Article...")
    # Q on the third level goes straight to the top.
    door.send("q\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 3)
    assert door.lines()[5].startswith("Features....")

    # A level whose first entry names a menu file shows that screen instead.
    door.send("2\r")
    door.wait_text("THE COLUMNS MENU")
    door.wait_cursor_after(ARTICLE_PROMPT % 2)
    lines = door.lines()
    assert lines[0] == "THE COLUMNS MENU"
    assert lines[1] == "  1 - Column One"
    assert "Column One...." not in door.text()
    door.send("q\r")
    leave_tech_talk(door)
    door.answer(CATALOG_PROMPT % 2, "q\r")
    assert door.finish() == 0


def test_article_pages_information_and_gathering(world, door):
    open_tech_talk(door)
    door.send("1\r")
    door.answer(ARTICLE_PROMPT % 2, "1\r")
    door.answer(ARTICLE_PROMPT % 2, "1\r")
    door.answer("Choose > ", "\r")

    cont = "Continue ([N]o,[Enter]=Yes) ? "
    door.wait_cursor_after(cont)
    lines = door.lines()
    assert lines[0] == "Long article line 01"
    assert lines[22] == "Long article line 23"
    assert lines[23] == cont.rstrip()
    assert "line 24" not in door.text()

    door.send("\r")
    door.wait_cursor_after(cont)
    r = row_of(door, "Long article line 46")
    assert door.lines()[r + 1] == cont.rstrip()
    assert "line 47" not in door.text()
    # The first prompt was rubbed out before the text went on.
    assert door.text().count("Continue") == 1

    door.send("n\r")
    door.wait_cursor_after("[ENTER]=Returns to menu,[D]=Download Article > ")
    assert "line 47" not in door.text()
    door.send("\r")

    # The information screen: title, author, the member's date.
    door.answer(ARTICLE_PROMPT % 2, "1\r")
    door.answer("Choose > ", "i\r")
    door.wait_cursor_after("Press [ENTER] to continue ... ")
    text = door.text()
    assert "Article Information :" in text
    assert "Title          : Long Article" in text
    assert "Author         : Ann Writer" in text
    stamp = datetime.datetime.fromtimestamp(
        os.path.getmtime(os.path.join(world[1], "long.txt")))
    assert "Date           : %d/%d/%d" % (stamp.month, stamp.day, stamp.year) in text
    door.send("\r")
    door.answer("Choose > ", "x\r")  # anything else reads it
    door.answer(cont, "n\r")
    door.answer("[ENTER]=Returns to menu,[D]=Download Article > ", "\r")

    door.answer(ARTICLE_PROMPT % 2, "2\r")
    door.answer("Choose > ", "I\r")
    door.wait_cursor_after("Press [ENTER] to continue ... ")
    assert "Author         : unknown" in door.text()
    door.send("\r")
    door.answer("Choose > ", "\r")
    door.answer("[ENTER]=Returns to menu,[D]=Download Article > ", "\r")

    # A Ctrl-Z ends the text.
    door.answer(ARTICLE_PROMPT % 2, "q\r")
    door.answer(ARTICLE_PROMPT % 3, "3\r")
    door.answer("Choose > ", "\r")
    door.wait_cursor_after("[ENTER]=Returns to menu,[D]=Download Article > ")
    assert "The editor speaks." in door.text()
    assert "after the end" not in door.text()
    door.send("\r")

    # D is taken in local mode too (not offered); the transfer does nothing
    # locally and the same menu comes back.
    door.answer(ARTICLE_PROMPT % 3, "d\r")
    door.answer("Are you sure you wish to continue ([Y]es,[N]o,[ENTER]=Yes) ? ", "n\r")
    door.wait_cursor_after(ARTICLE_PROMPT % 3)
    assert "gathering" not in door.text()
    door.send("D\r")
    door.answer("Are you sure you wish to continue ([Y]es,[N]o,[ENTER]=Yes) ? ", "\r")
    # "Please hold, gathering magazine ..." stands on the screen only until
    # the (local, empty) download returns and the menu is drawn again, which
    # may come before the terminal is next painted; its text is checked by
    # the unit tests of the gathering.
    door.wait_cursor_after(ARTICLE_PROMPT % 3)
    # The gathered file is erased once the download is over.
    assert "v002i001.txt" not in [f.lower() for f in os.listdir(world[1])]
    assert "long.txt" in os.listdir(world[1])
    leave_tech_talk(door)
    door.answer(CATALOG_PROMPT % 2, "q\r")
    assert door.finish() == 0


@pytest.mark.parametrize("minutes, ends", [(1, True), (5, False)])
def test_time_limit_at_the_first_prompt(world, tmp_path, minutes, ends):
    door_sys = str(tmp_path / "DOOR.SYS")
    doorkit.write_door_sys(door_sys, minutes)
    d = Door(world[0], "-d" + door_sys)
    try:
        if ends:
            d.wait_cursor_after(PRESS_ENTER)
            text = d.text()
            assert "Your time limit for this session has expired." in text
            assert "Returning to BBS ..." in text
            assert "Enter magazine" not in text
            d.send("\r")
        else:
            d.answer(CATALOG_PROMPT % 2, "q\r")
        assert d.finish() == 0
    finally:
        d.close()
