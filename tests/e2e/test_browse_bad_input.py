"""Bad magazines and publications in the door's directory: each gives its
own report or screen, and the temporary directory never holds the files of
another magazine while a new one is shown."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "browser"))
import doorkit  # noqa: E402
from doorkit import ARTICLE_PROMPT, CATALOG_PROMPT, PRESS_ENTER, PUB_PROMPT, Door  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

INFO = doorkit.maginfo("Odd Mag", "Odd Theme", "May 1994")


def make_door(tmp_path):
    door = tmp_path / "door"
    temp = tmp_path / "temp"
    door.mkdir()
    temp.mkdir()
    doorkit.write_cfg(str(door), str(temp) + "/")
    return str(door), str(temp)


def run_to_end(door_dir, *keys):
    d = Door(door_dir, "-l")
    try:
        for k in keys:
            d.send(k)
        code = d.finish()
        return code, d.text()
    finally:
        d.close()


def test_nothing_to_view(tmp_path):
    door, _ = make_door(tmp_path)
    code, text = run_to_end(door)
    assert code == 1
    assert "Leafdoor Error : No magazines or publications found to view" in text


# An archive that cannot be read is left out of the catalog (see
# test_archive_faults.py); with nothing else there, nothing is left to view.
@pytest.mark.parametrize("name, members", [
    ("V001I001.MAG", None),                     # not an archive
    ("NONAME.PUB", [("v001i001.MIN", INFO)]),   # a publication without magname.txt
])
def test_an_unreadable_archive_alone_leaves_nothing_to_view(tmp_path, name, members):
    door, _ = make_door(tmp_path)
    if members is None:
        with open(os.path.join(door, name), "wb") as f:
            f.write(b"This is a text file, not an archive.\r\n" * 20)
    else:
        doorkit.write_lzh(os.path.join(door, name), members)
    code, text = run_to_end(door)
    assert code == 1
    assert "Leafdoor Error : No magazines or publications found to view" in text


@pytest.mark.parametrize("levels, shown", [
    (None, 0),                                   # no levels.dat at all
    (b"", 0),                                    # levels.dat of 0 bytes
    (doorkit.level_entry(1, "Lone Article", "lone.txt") + b"\x07", 1),  # 115 bytes
])
def test_levels_dat_cases(tmp_path, levels, shown):
    door, temp = make_door(tmp_path)
    members = [("lone.txt", b"The lone article.\r\n"), ("maginfo.dat", INFO)]
    if levels is not None:
        members.insert(0, ("levels.dat", levels))
    doorkit.write_lzh(os.path.join(door, "ODD.MAG"), members)
    d = Door(door, "-l")
    try:
        d.answer(CATALOG_PROMPT % 1, "1\r")
        if shown == 0:
            d.wait_cursor_after(PRESS_ENTER)
            text = d.text()
            assert "An empty magazine was found.  Please contact your sysop because" in text
            assert "chances are, there is something wrong." in text
            d.send("\r")
            d.wait_cursor_after(CATALOG_PROMPT % 1)
            # The extracted files stay until the next extraction.
            assert "lone.txt" in os.listdir(temp)
        else:
            d.wait_cursor_after(ARTICLE_PROMPT % 1)
            assert d.lines()[5] == "Lone Article" + "." * 58 + "[  1]"
            assert d.lines()[6] == ""
            d.send("q\r")
            d.wait_cursor_after(CATALOG_PROMPT % 1)
            assert os.listdir(temp) == []
        d.send("q\r")
        assert d.finish() == 0
    finally:
        d.close()


def test_temporary_directory_holds_one_magazine(tmp_path):
    door, temp = make_door(tmp_path)
    # An empty magazine leaves its files behind; the next one shown must not
    # find them beside its own.
    doorkit.write_lzh(os.path.join(door, "A.MAG"),
                      [("maginfo.dat", INFO), ("stale.txt", b"old\r\n")])
    doorkit.write_lzh(os.path.join(door, "B.MAG"), [
        ("fresh.txt", b"Fresh article.\r\n"),
        ("levels.dat", doorkit.level_entry(1, "Fresh", "fresh.txt")),
        ("maginfo.dat", doorkit.maginfo("Bee Mag", "Bees", "June 1994")),
    ])
    d = Door(door, "-l")
    try:
        d.answer(CATALOG_PROMPT % 2, "1\r")
        d.answer(PRESS_ENTER, "\r")
        d.answer(CATALOG_PROMPT % 2, "2\r")
        d.wait_cursor_after(ARTICLE_PROMPT % 1)
        assert sorted(os.listdir(temp)) == ["fresh.txt", "levels.dat", "maginfo.dat"]
        d.send("q\r")
        d.answer(CATALOG_PROMPT % 2, "q\r")
        assert d.finish() == 0
    finally:
        d.close()


def test_publication_member_of_another_name_form(tmp_path):
    door, temp = make_door(tmp_path)
    inner = str(tmp_path / "special.mag")
    doorkit.write_lzh(inner, [
        ("levels.dat", doorkit.level_entry(1, "Special Article", "sp.txt")),
        ("maginfo.dat", doorkit.maginfo("Special", "Special Theme", "July 1994")),
        ("sp.txt", b"Special text.\r\n"),
    ])
    with open(inner, "rb") as f:
        mag = f.read()
    doorkit.write_lzh(os.path.join(door, "SPECIAL.PUB"), [
        ("magname.txt", b"Special Publication\r\n"),
        ("special.MIN", doorkit.maginfo("Special", "Special Theme", "July 1994")),
        ("special.mag", mag),
    ])
    d = Door(door, "-l")
    try:
        d.answer(CATALOG_PROMPT % 1, "1\r")
        d.wait_cursor_after(PUB_PROMPT % 1)
        assert d.lines()[4] == "volume pec issue al (July 1994)" + "." * 39 + "[  1]"
        d.send("1\r")
        d.wait_cursor_after(ARTICLE_PROMPT % 1)
        assert "Special Article" in d.text()
        assert os.path.exists(os.path.join(temp, "NODE0.TMP", "special.tmp"))
        assert not os.path.exists(os.path.join(door, "special.tmp"))
        d.send("q\r")
        d.answer(PUB_PROMPT % 1, "q\r")
        d.answer(CATALOG_PROMPT % 1, "q\r")
        assert d.finish() == 0
        assert not os.path.exists(os.path.join(door, "special.tmp"))
        assert not os.path.exists(os.path.join(temp, "NODE0.TMP", "special.tmp"))
    finally:
        d.close()
