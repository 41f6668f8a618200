"""Archives in the door's directory that are not what they seem: a FIFO
under a magazine's or a publication's name, a half-finished upload, a file
that is no archive, a publication without its name, and a magazine of
20,000 members. Each is met by the real leafdoor (and leafbind cp), and
none holds the node or the rest of the board."""
import os
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "fixtures" / "browser"))
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[0] / "interop"))
import doorkit  # noqa: E402
from doorkit import ARTICLE_PROMPT, CATALOG_PROMPT  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

GOOD = [
    ("bee.txt", b"The bee article.\r\n"),
    ("levels.dat", doorkit.level_entry(1, "Bee Article", "bee.txt")),
    ("maginfo.dat", doorkit.maginfo("Bee Mag", "Bees", "June 1994")),
]


def door_dir(tmp_path):
    door, temp = tmp_path / "door", tmp_path / "temp"
    door.mkdir()
    temp.mkdir()
    doorkit.write_cfg(str(door), str(temp) + "/")
    doorkit.write_lzh(str(door / "BEE.MAG"), GOOD)
    return door, temp


class RecordingDoor(doorkit.Door):
    """The local door, keeping every line that its screen showed starting
    with `watched`, however soon it was painted over."""

    watched = "Left out of the catalog: "

    def __init__(self, *args):
        super().__init__(*args)
        self.shown = set()

    def pump(self, timeout=0.05):
        if self.eof:
            return super().pump(timeout)
        try:
            data = self.child.read_nonblocking(65536, timeout)
        except doorkit.pexpect.TIMEOUT:
            return
        except doorkit.pexpect.EOF:
            self.eof = True
            return
        # Judged after each escape sequence: the next one may move on.
        for i, piece in enumerate(data.split(b"\x1b[")):
            self.stream.feed((b"\x1b[" if i else b"") + piece)
            if self.watched.encode() in piece or (i and piece[:1].isdigit()):
                self.shown.update(l for l in self.lines() if l.startswith(self.watched))


READ_PROMPT = "[ENTER]=Returns to menu,[D]=Download Article > "


def read_first_article(d, text):
    d.answer(ARTICLE_PROMPT % 1, "1\r")
    d.answer("Choose > ", "\r")
    d.wait_text(text)
    d.answer(READ_PROMPT, "\r")


def read_bee_and_quit(d, entries):
    d.answer(CATALOG_PROMPT % entries, "1\r")
    read_first_article(d, "The bee article.")
    d.answer(ARTICLE_PROMPT % 1, "q\r")
    d.answer(CATALOG_PROMPT % entries, "q\r")
    assert d.finish() == 0


def test_fifos_named_like_archives_hold_nothing(tmp_path):
    door, _ = door_dir(tmp_path)
    for name in ("QUEUE.MAG", "LATE.PUB"):
        os.mkfifo(door / name)
    # The door: the catalog comes at once, without the FIFOs.
    d = RecordingDoor(str(door), "-l")
    try:
        read_bee_and_quit(d, 1)
        assert "Left out of the catalog: QUEUE.MAG (File access denied)" in d.shown
    finally:
        d.close()
    # The publication builder passes the FIFO over.
    r = subprocess.run([doorkit.LEAFBIND, "cp"], cwd=door, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    assert r.returncode == 0, r.stdout
    listing = subprocess.run(["lhasa", "l", str(door / "BeeMag.pub")], stdout=subprocess.PIPE,
                             check=True).stdout.decode("latin-1")
    names = [line.split()[-1].lower() for line in listing.splitlines()[2:-2]]
    assert sorted(names) == ["bee.lvl", "bee.mag", "bee.min", "magname.txt"], listing


def test_broken_archives_are_left_out_and_the_board_goes_on(tmp_path):
    door, _ = door_dir(tmp_path)
    # A half-finished upload of a real magazine, cut inside a member.
    whole = doorkit.stored_lzh(GOOD + [("long.txt", b"x" * 5000)])
    (door / "HALF.MAG").write_bytes(whole[:len(whole) - 2000])
    (door / "TEXT.MAG").write_bytes(b"This is a text file, not an archive.\r\n" * 20)
    doorkit.write_lzh(str(door / "NONAME.PUB"), [("v001i001.MIN", GOOD[2][1])])
    log = tmp_path / "door.log"
    d = RecordingDoor(str(door), "-l", "-g" + str(log))
    try:
        read_bee_and_quit(d, 1)
    finally:
        d.close()
    for name, why in (("NONAME.PUB", "No matching files in protocol transmit"),
                      ("HALF.MAG", "Bad archive file format"), ("TEXT.MAG", "Not an LZH file")):
        assert "Left out of the catalog: %s (%s)" % (name, why) in d.shown
        assert ('left out "%s": %s' % (name, why)) in log.read_text("latin-1")


def test_nothing_but_broken_archives_is_nothing_to_view(tmp_path):
    door, temp = tmp_path / "door", tmp_path / "temp"
    door.mkdir()
    temp.mkdir()
    doorkit.write_cfg(str(door), str(temp) + "/")
    (door / "TEXT.MAG").write_bytes(b"not an archive\r\n" * 10)
    d = RecordingDoor(str(door), "-l")
    try:
        assert d.finish() == 1
        assert "Leafdoor Error : No magazines or publications found to view" in d.text()
    finally:
        d.close()


MEMBERS = 20_000


@pytest.fixture(scope="module")
def crowded(tmp_path_factory):
    """A door directory whose one magazine has 20,000 members."""
    root = tmp_path_factory.mktemp("crowded")
    door, temp = root / "door", root / "temp"
    door.mkdir()
    temp.mkdir()
    doorkit.write_cfg(str(door), str(temp) + "/")
    members = [("a%05d.txt" % i, b"article %d\r\n" % i) for i in range(MEMBERS)]
    members += [("levels.dat", doorkit.level_entry(1, "First Of Many", "a00000.txt")),
                ("maginfo.dat", doorkit.maginfo("Crowded", "Many", "June 1994"))]
    doorkit.write_lzh(str(door / "CROWDED.MAG"), members)
    return door, temp


def test_twenty_thousand_members_are_extracted_whole(crowded):
    door, temp = crowded
    d = doorkit.Door(str(door), "-l")
    try:
        d.answer(CATALOG_PROMPT % 1, "1\r")
        # One listing of the directory, not a scan per member: the menu
        # comes long before a wait on the screen gives up.
        d.wait_cursor_after(ARTICLE_PROMPT % 1, timeout=60)
        assert len(os.listdir(temp)) == MEMBERS + 2
        read_first_article(d, "article 0")
        d.answer(ARTICLE_PROMPT % 1, "q\r")
        d.answer(CATALOG_PROMPT % 1, "q\r")
        assert d.finish() == 0
    finally:
        d.close()


def test_a_hang_up_during_a_long_extraction_frees_the_node(crowded, tmp_path):
    from test_node_release import HANGUP_BOUND, Door  # noqa: E402
    door, temp = crowded
    remote = Door(str(door), tmp_path / "drop")
    try:
        remote.caller.until(b"Quit) : ")
        remote.caller.type(b"1\r")
        remote.caller.until(b"Extracting magazine ... ")
        closed = remote.hang_up()
        code, out, ended = remote.finish(timeout=60)
        assert code == 0 and "Carrier Lost" in out, out
        assert ended - closed < HANGUP_BOUND, (ended - closed, out)
    finally:
        remote.close()
