"""The sample magazine of examples/, built by examples/build.sh with the real
compiler and checked from outside with lhasa and unar."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "compiler"))
from leafbind_util import SOURCE_DIR, TIMEOUT, lhasa_extract, lhasa_list, read_levels, read_maginfo  # noqa: E402

EXAMPLES = SOURCE_DIR / "examples"

ISSUE1_FILES = {
    "intro.ans": "issue1/intro.ans", "intro.asc": "issue1/intro.asc", "bye.ans": "issue1/bye.ans",
    "bye.asc": "issue1/bye.asc", "desk.ans": "issue1/desk.ans", "editor.txt": "issue1/editor.txt",
    "modems.txt": "issue1/text/modems.txt", "msgbase.txt": "issue1/text/msgbase.txt",
    "files.txt": "issue1/text/files.txt", "doors.txt": "issue1/text/doors.txt",
    "night.txt": "issue1/text/night.txt", "etiquet.txt": "issue1/text/etiquet.txt",
    "classif.txt": "issue1/text/classif.txt",
}


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    out = tmp_path_factory.mktemp("examples")
    env = dict(os.environ)
    proc = subprocess.run(["bash", str(EXAMPLES / "build.sh"), str(out)], env=env, timeout=TIMEOUT * 2,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert proc.returncode == 0, proc.stdout.decode("latin-1")
    return out


def test_build_leaves_what_the_door_needs(built):
    names = sorted(p.name for p in built.iterdir())
    assert names == ["LEAFBIND.CFG", "NightOwl.pub", "temp", "v001i001.mag", "v001i002.mag"]
    assert (built / "LEAFBIND.CFG").read_bytes() == b"temp\r\nYES\r\n"


def test_every_example_name_is_8_3():
    # The magazine sources go into archives under DOS names; the hosting
    # recipes are Linux files (systemd units) and keep their names.
    for p in EXAMPLES.rglob("*"):
        if p.is_file() and p.name != "build.sh" and "hosting" not in p.relative_to(EXAMPLES).parts:
            stem, _, ext = p.name.partition(".")
            assert 1 <= len(stem) <= 8 and len(ext) <= 3 and "." not in ext, p


def test_lhasa_lists_exactly_the_named_files(built):
    listed = lhasa_list(built / "v001i001.mag")
    names = [n for _, _, n in listed]
    expected = sorted(list(ISSUE1_FILES) + ["levels.dat", "maginfo.dat"])
    assert names == expected
    for method, size, name in listed:
        assert method == ("-lh1-" if size else "-lh0-"), name


def test_lhasa_and_unar_give_the_source_bytes(built, tmp_path):
    got = lhasa_extract(built / "v001i001.mag", tmp_path / "lhasa")
    subprocess.run(["unar", "-q", "-D", "-o", str(tmp_path / "unar"), str(built / "v001i001.mag")],
                   check=True, timeout=TIMEOUT, stdout=subprocess.DEVNULL)
    by_unar = {p.name.lower(): p.read_bytes() for p in (tmp_path / "unar").iterdir()}
    assert by_unar == got
    for member, source in ISSUE1_FILES.items():
        assert got[member] == (EXAMPLES / source).read_bytes(), member
    subprocess.run(["lhasa", "t", str(built / "v001i001.mag")], check=True, timeout=TIMEOUT,
                   stdout=subprocess.DEVNULL)


def test_magazine_information(built, tmp_path):
    got = lhasa_extract(built / "v001i001.mag", tmp_path / "m1")
    info = read_maginfo(got["maginfo.dat"])
    assert info == {"IntroColourFile": "intro.ans", "IntroPlainFile": "intro.asc",
                    "LeavingColourFile": "bye.ans", "LeavingPlainFile": "bye.asc", "Date": "March 1994",
                    "Theme": "Running A Board After Midnight", "Title": "Night Owl Gazette",
                    "Issue": 1, "Volume": 1}
    got2 = lhasa_extract(built / "v001i002.mag", tmp_path / "m2")
    info2 = read_maginfo(got2["maginfo.dat"])
    assert info2["LeavingColourFile"] == "bye2.ans" and info2["LeavingPlainFile"] == "bye2.asc"
    assert info2["Title"] == "Night Owl Gazette" and info2["Issue"] == 2


def test_level_table(built, tmp_path):
    got = lhasa_extract(built / "v001i001.mag", tmp_path / "m1")
    script = (EXAMPLES / "issue1" / "issue1.scr").read_bytes().decode("latin-1")
    level_lines = [l for l in script.splitlines() if l.strip().lower().startswith("level ")]
    assert len(got["levels.dat"]) == 114 * len(level_lines)
    levels = read_levels(got["levels.dat"])
    assert [(l["Level"], l["Title"], l["FileName"]) for l in levels] == [
        (1, "From the Editor", "editor.txt"), (1, "Running Your Board", ""),
        (2, "Choosing a Modem", "modems.txt"), (2, "The Sysop's Desk", ""),
        (3, "Message Bases", "msgbase.txt"), (3, "File Areas", "files.txt"),
        (3, "Door Games", "doors.txt"), (2, "A Night in the Life", "night.txt"),
        (1, "Community", ""), (2, "Etiquette for New Callers", "etiquet.txt"),
        (2, "Classifieds", "classif.txt")]
    assert levels[4]["MenuFile"] == "desk.ans" and levels[4]["Author"] == "Mara Quill"
    assert levels[5]["Author"] == "" and levels[10]["Author"] == ""
    # The link field: non-zero but in the last entry.
    raw = got["levels.dat"]
    assert raw[-4:] == b"\0\0\0\0" and raw[110:114] != b"\0\0\0\0"


def test_long_article_and_colour_screens(built, tmp_path):
    got = lhasa_extract(built / "v001i001.mag", tmp_path / "m1")
    assert got["night.txt"].count(b"\r\n") > 60
    assert b"\x1b[" in got["intro.ans"] and b"\xc9\xcd" in got["intro.ans"]  # CP437 box drawing
    assert b"\x1b" not in got["intro.asc"]


def test_publication(built, tmp_path):
    got = lhasa_extract(built / "NightOwl.pub", tmp_path / "pub")
    assert sorted(got) == sorted(["magname.txt", "v001i001.mag", "v001i001.lvl", "v001i001.MIN",
                                  "v001i002.mag", "v001i002.lvl", "v001i002.MIN"])
    assert got["magname.txt"] == b"Night Owl Gazette\r\n"
    for n in (1, 2):
        mag = "v001i00%d" % n
        assert got[mag + ".mag"] == (built / (mag + ".mag")).read_bytes()
        inner = lhasa_extract(built / (mag + ".mag"), tmp_path / mag)
        assert got[mag + ".MIN"] == inner["maginfo.dat"]
        assert got[mag + ".lvl"] == inner["levels.dat"]
