"""leafbind "cp" through the real binary: the publication's members, its
name, every report with its code, and the overwrite question."""
import datetime
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "compiler"))
from leafbind_util import Workspace, lhasa_extract, lhasa_list, read_maginfo  # noqa: E402
sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "browser"))
import doorkit  # noqa: E402


def make_magazine(ws, title, volume, issue, levels=1):
    """Compiles a small magazine into ws with the real compiler."""
    ws.write("art.txt", "an article of %s\r\n" % title)
    lines = ['title "%s"' % title, 'theme "theme %d"' % issue, "date june 1994",
             "volume %d" % volume, "issue %d" % issue]
    lines += ['level 1 "Article %d" art.txt' % i for i in range(levels)]
    ws.script("m.scr", lines)
    r = ws.run("cm", "m")
    assert r.out.endswith("Success.\n"), r.out
    name = "v%03di%03d.mag" % (volume, issue)
    return ws.path / name


@pytest.fixture
def ws(tmp_path):
    return Workspace(tmp_path)


def test_two_magazines_give_one_publication(ws):
    m1 = make_magazine(ws, "The Daily Byte", 1, 1, levels=2)
    m2 = make_magazine(ws, "The Daily Byte", 1, 2, levels=3)
    r = ws.run("cp")
    assert r.code == 0 and "Error" not in r.out, r.out
    pub = ws.path / "TheDaily.pub"
    assert pub.exists()
    # One extraction for the name, then two per magazine; then the add.
    assert r.out.count("v001i001.mag ... ") == 3 and r.out.count("v001i002.mag ... ") == 2
    # The add's name follows the last extraction on its line.
    assert r.out.endswith("\nv001i002.mag ... TheDaily.pub ... ")
    got = lhasa_extract(pub, ws.path / "x")
    assert sorted(got) == sorted(["magname.txt", "v001i001.mag", "v001i002.mag", "v001i001.lvl",
                                  "v001i001.MIN", "v001i002.lvl", "v001i002.MIN"])
    assert got["magname.txt"] == b"The Daily Byte\r\n"
    assert got["v001i001.mag"] == m1.read_bytes() and got["v001i002.mag"] == m2.read_bytes()
    assert len(got["v001i001.lvl"]) == 2 * 114 and len(got["v001i002.lvl"]) == 3 * 114
    assert read_maginfo(got["v001i002.MIN"])["Theme"] == "Theme 2"
    # The temporary directory keeps the information files until next time.
    assert sorted(p.name for p in ws.temp.iterdir()) == sorted(
        ["magname.txt", "v001i001.lvl", "v001i001.MIN", "v001i002.lvl", "v001i002.MIN"])


def test_member_names_follow_the_directory_search(ws):
    make_magazine(ws, "Tech Talk", 1, 1)
    os.rename(ws.path / "v001i001.mag", ws.path / "V001I001.MAG")
    make_magazine(ws, "Tech Talk", 1, 2)
    r = ws.run("cp", "out")
    assert "Could not create out/TechTalk.pub" in r.out  # no such directory yet
    (ws.path / "out").mkdir()
    r = ws.run("cp", "out")
    assert "Error" not in r.out, r.out
    names = [m[2] for m in lhasa_list(ws.path / "out" / "TechTalk.pub")]
    # lhasa shows an all-capital level-0 name in lower case: look at the raw header names.
    raw = (ws.path / "out" / "TechTalk.pub").read_bytes()
    for name in [b"V001I001.lvl", b"V001I001.MIN", b"v001i002.lvl", b"v001i002.MIN", b"V001I001.MAG"]:
        assert name in raw, name
    assert len(names) == 7


@pytest.mark.parametrize("title,name", [("Tech Talk", "TechTalk.pub"), ("News", "News.pub"),
                                        ("  A B C D E F G H I J  ", "ABCDEFGH.pub")])
def test_publication_name(ws, title, name):
    make_magazine(ws, title, 2, 1)
    r = ws.run("cp")
    assert "Error" not in r.out, r.out
    assert (ws.path / name).exists()
    assert lhasa_extract(ws.path / name, ws.path / "x")["magname.txt"] == title.encode() + b"\r\n"


def test_different_titles_take_the_first_magazines_name(ws):
    make_magazine(ws, "Zebra News", 1, 2)
    make_magazine(ws, "Alpha Times", 1, 1)
    r = ws.run("cp")
    assert (ws.path / "AlphaTim.pub").exists(), r.out
    got = lhasa_extract(ws.path / "AlphaTim.pub", ws.path / "x")
    assert got["magname.txt"] == b"Alpha Times\r\n"
    assert "v001i002.mag" in got


def report(ws, *args, stdin=b""):
    r = ws.run("cp", *args, stdin=stdin)
    # 2: the sysop answered No; 1: any other error report.
    assert r.code == (2 if r.out.endswith("Publication already exists\n\n") else 1), r.out
    assert r.out.endswith("\n\n"), r.out
    return r.error_line()


def test_no_magazines(ws):
    (ws.path / "dir.mag").mkdir()
    assert report(ws) == "Error (0) : No magazines found to compile"


def test_bad_magazines_give_the_archive_services_report(ws):
    ws.write("v001i001.mag", b"this is no archive at all" * 10)
    assert report(ws) == "Error (0) : Not an LZH file"


def test_magazine_without_levels_table(ws):
    make_magazine(ws, "Tech Talk", 1, 1)
    info = lhasa_extract(ws.path / "v001i001.mag", ws.path / "x")["maginfo.dat"]
    # Not made by the compiler: maginfo.dat alone.
    ws.write("v001i001.mag", stored_archive([("maginfo.dat", info)]))
    assert report(ws) == "Error (0) : No matching files in protocol transmit"


def stored_archive(members):
    """A level-0 LZH archive with stored (-lh0-) members, written here."""
    return doorkit.stored_lzh(members, datetime.datetime(2000, 1, 1, 0, 0, 0))


def test_clearing_failure(ws):
    make_magazine(ws, "Tech Talk", 1, 1)
    locked = ws.write("tmp/locked.txt", "x")
    os.chmod(locked, 0o444)
    assert report(ws) == "Error (0) : Could not erase all files in temporary"


def test_deep_temporary_directory_publishes(tmp_path):
    # Longer than a DOS mask could be: the information files are still added.
    long_temp = "t" * 40 + "/" + "u" * 40
    ws = Workspace(tmp_path, temp=long_temp)
    make_magazine(Workspace(tmp_path / "src"), "Tech Talk", 1, 1)
    os.rename(tmp_path / "src" / "v001i001.mag", tmp_path / "v001i001.mag")
    r = ws.run("cp")
    assert r.code == 0 and r.error_line() is None, r.out
    assert (tmp_path / "TechTalk.pub").is_file()


def test_renaming_refused_when_two_magazines_differ_only_in_case(ws):
    make_magazine(ws, "Tech Talk", 1, 1)
    os.link(ws.path / "v001i001.mag", ws.path / "V001I001.MAG")
    assert report(ws) == "Error (0) : Renaming of file (tmp/levels.dat) failed"


@pytest.mark.parametrize("answer,replaced", [(b"y", True), (b"\r", True), (b"q", True),
                                             (b"n", False), (b"N", False), (b"", False)],
                         ids=["y", "Enter", "other", "n", "N", "end-of-input"])
def test_overwrite_question(ws, answer, replaced):
    make_magazine(ws, "Tech Talk", 1, 1)
    ws.write("TechTalk.pub", "old")
    r = ws.run("cp", stdin=answer)
    question = "\nTechTalk.pub already exists, overwrite ([Y]es,No) ? "
    assert question in r.out
    old = (ws.path / "TechTalk.pub").read_bytes()
    if replaced:
        assert question + "Yes.\nTechTalk.pub ... " in r.out
        assert old != b"old"
        assert "magname.txt" in lhasa_extract(ws.path / "TechTalk.pub", ws.path / "x")
    else:
        assert r.out.endswith(question + "No.\nError (0) : Publication already exists\n\n")
        assert old == b"old"


def test_old_publication_cannot_be_erased(ws):
    make_magazine(ws, "Tech Talk", 1, 1)
    (ws.path / "TechTalk.pub").mkdir()
    assert report(ws, stdin=b"y") == "Error (0) : Could not erase TechTalk.pub"


def test_title_that_names_another_directory_is_refused(tmp_path):
    ws = Workspace(tmp_path / "w")
    make_magazine(ws, "../x/evil", 1, 1)
    (ws.path.parent / "X").mkdir(exist_ok=True)
    assert report(ws) == "Error (0) : Could not create ../X/evi.pub"
    assert not (ws.path.parent / "X" / "evi.pub").exists()


def test_destination_forms(ws):
    make_magazine(ws, "News", 1, 1)
    (ws.path / "d").mkdir()
    for dest in ["d", "d/", "d\\"]:
        r = ws.run("cp", dest, stdin=b"y")
        assert "Error" not in r.out, r.out
        assert "d/News.pub ... " in r.out


def test_publication_name_file_cannot_be_written(ws):
    make_magazine(ws, "News", 1, 1)
    # A directory of that name survives the clearing and refuses the file.
    (ws.temp / "magname.txt").mkdir()
    assert report(ws) == "Error (0) : I/O Error 5 creating tmp/magname.txt"


def test_a_hostile_title_reaches_no_screen_and_no_file_name(ws):
    # A title that would set the sysop's window title and ring the bell.
    title = "\x1b]0;pwne\x07 gazette"
    ws.write("art.txt", "an article\r\n")
    ws.script("m.scr", ['title "%s"' % title, 'theme "t"', "date june 1994", "volume 1", "issue 1",
                        'level 1 "Article" art.txt'])
    assert ws.run("cm", "m").out.endswith("Success.\n")
    r = ws.run("cp")
    assert r.code == 0 and r.error_line() is None, r.out
    assert not any(ord(c) < 32 and c not in "\r\n" for c in r.out), repr(r.out)
    assert not any(any(ord(c) < 32 or c == "\x7f" for c in name) for name in os.listdir(ws.path))
    pub = ws.path / "]0;PwneG.pub"
    assert pub.exists(), os.listdir(ws.path)
    got = lhasa_extract(pub, ws.path / "x")
    assert got["magname.txt"] == b"]0;Pwne Gazette\r\n"
    # The magazine itself keeps the title as the script gave it.
    info = lhasa_extract(ws.path / "v001i001.mag", ws.path / "y")["maginfo.dat"]
    assert read_maginfo(info)["Title"] == "\x1b]0;Pwne\x07 Gazette"
