"""The sysop's files are never lost, whatever LEAFBIND.CFG names, whatever
was planted in the temporary directory, and however a compiler run ends: a
temporary directory that would erase what must stay is refused before
anything is touched, a replaced magazine or publication is either the old
one or the whole new one (full disk, kill -9), a link planted in the
temporary directory leads nowhere, a member named like the start-up test
or the gathered download survives, and every failure of leafbind exits
non-zero. Each test compares everything outside the temporary directory
before and after."""
import os
import random
import resource
import signal
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "compiler"))
sys.path.insert(0, os.path.join(HERE, "fixtures", "browser"))
sys.path.insert(0, HERE)
import doorkit  # noqa: E402
import test_nodes as nodes  # noqa: E402  (its remote caller and its scripts)
from leafbind_util import HEADER, LEAFBIND, lhasa_extract, run_in, slow_text  # noqa: E402

pytestmark = pytest.mark.skipif(not (doorkit.LEAFBIND and doorkit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")

LEAFDOOR = doorkit.LEAFDOOR


def snapshot(top, skip=()):
    """Every entry under top: files with their bytes and mode, links with
    their target, directories; entries under `skip` are left out."""
    skip = {os.path.realpath(s) for s in skip}
    out = {}
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(root, d)) not in skip
                   or os.path.islink(os.path.join(root, d))]
        for n in dirs + files:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, top)
            if os.path.islink(p):
                out[rel] = ("link", os.readlink(p))
            elif os.path.isdir(p):
                out[rel] = ("dir",)
            else:
                with open(p, "rb") as f:
                    out[rel] = ("file", f.read(), os.stat(p).st_mode)
    return out


def write(path, data):
    os.makedirs(os.path.dirname(str(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("latin-1") if isinstance(data, str) else data)


def script(lines):
    return "".join(l + "\r\n" for l in lines)


def leafdoor_local(cwd):
    """The door started locally with no keyboard: the configuration is read
    before anything else, so a refused one ends it at once."""
    r = subprocess.run([LEAFDOOR, "-l"], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=30)
    return r.returncode, r.stdout.decode("cp437", "replace").replace("\r\n", "\n")


# ------------------------------------------------ the temporary directory

@pytest.fixture
def site(tmp_path):
    """top/door: the door's directory with its magazines and LEAFBIND.CFG;
    top/door/src: where the sysop compiles (script, article, LEAFBIND.CFG);
    top/out: a destination holding an old magazine; top/temp: a proper
    temporary directory; top/etc: a LEAFBIND.CFG that src may link to."""
    top = tmp_path / "top"
    write(top / "door" / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    write(top / "door" / "v009i009.mag", "an older magazine")
    write(top / "door" / "notes.txt", "the sysop's notes")
    write(top / "door" / "src" / "issue1.scr", script(HEADER + ['level 1 "A" a.txt']))
    write(top / "door" / "src" / "a.txt", "article a\r\n")
    write(top / "out" / "v001i001.mag", "the old magazine")
    write(top / "out" / "sub" / "keep.txt", "below the destination")
    write(top / "etc" / "keep.txt", "beside the configuration")
    (top / "temp").mkdir()
    return top


def refused(reason):
    return "Error (2) : LEAFBIND.CFG error (%s)" % reason


# line 1 of LEAFBIND.CFG (in door/src), the compiler's arguments, the report.
TEMPORARY_TABLE = [
    ("..", ["cm", "issue1"], refused("temporary directory ../ holds the current directory")),
    ("../", ["cp"], refused("temporary directory ../ holds the current directory")),
    ("/", ["cm", "issue1"], refused("temporary directory / holds the current directory")),
    ("{top}", ["cm", "issue1"], refused("temporary directory {top}/ holds the current directory")),
    ("..\\..", ["cm", "issue1"], refused("temporary directory ../../ holds the current directory")),
    (".", ["cm", "issue1"], refused("temporary directory ./ is the current directory")),
    ("{top}/door/src/../src", ["cm", "issue1"],
     refused("temporary directory {top}/door/src/../src/ is the current directory")),
    ("../../out", ["cm", "issue1", "../../out"],
     refused("temporary directory ../../out/ is the destination directory")),
    ("../../out", ["cm", "issue1", "../../out/sub"],
     refused("temporary directory ../../out/ holds the destination directory")),
    ("../../out", ["cp", "../../OUT"], refused("temporary directory ../../out/ is the destination directory")),
    ("../../etc", ["cm", "issue1"], refused("temporary directory ../../etc/ is the directory of LEAFBIND.CFG")),
    ("te\0mp", ["cm", "issue1"], refused("line 1 holds a control character")),
    ("tmp\x07", ["cp"], refused("line 1 holds a control character")),
]


@pytest.mark.parametrize("line,args,report", TEMPORARY_TABLE,
                         ids=["%s %s" % (t[0].replace("\0", "NUL"), " ".join(t[1])) for t in TEMPORARY_TABLE])
def test_a_temporary_directory_that_would_erase_what_stays_is_refused(site, line, args, report):
    top = str(site)
    src = site / "door" / "src"
    line = line.format(top=top)
    if "etc" in line:
        # LEAFBIND.CFG is a link to the one in etc.
        write(site / "etc" / "leafbind.cfg", line + "\r\nyes\r\n")
        os.symlink("../../etc/leafbind.cfg", str(src / "LEAFBIND.CFG"))
    else:
        write(src / "LEAFBIND.CFG", line + "\r\nyes\r\n")
    before = snapshot(top)
    r = run_in(src, *args, stdin=b"y")
    assert r.code == 1, r.out
    assert r.error_line() == report.format(top=top), r.out
    assert "Success." not in r.out
    assert snapshot(top) == before
    assert not os.path.exists(os.path.join(str(src), "te"))

    # The door refuses the same directories (the destination is the
    # compiler's alone), and ends as after any LEAFBIND.CFG error.
    if "destination" not in report:
        code, out = leafdoor_local(src)
        assert code == 0
        assert report.format(top=top) in out.split("\n"), out
        assert snapshot(top) == before


def test_a_proper_temporary_directory_still_works_beside_them(site):
    # The same site with a temporary directory apart from everything kept.
    src = site / "door" / "src"
    write(src / "LEAFBIND.CFG", "../../temp\r\nyes\r\n")
    r = run_in(src, "cm", "issue1", "../../out/sub", stdin=b"y")
    assert r.code == 0 and r.out.endswith("Success.\n"), r.out
    assert os.listdir(str(site / "temp")) == []
    assert lhasa_extract(site / "out" / "sub" / "v001i001.mag", site / "x")["a.txt"] == b"article a\r\n"


def test_a_file_to_view_in_the_temporary_directory_is_refused(site):
    door = site / "door"
    write(door / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    write(site / "temp" / "x.mag", doorkit.stored_lzh([("maginfo.dat", doorkit.maginfo("X", "x", "d"))]))
    before = snapshot(str(site))
    r = subprocess.run([LEAFDOOR, "-l", "-f../temp/x.mag"], cwd=str(door), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    out = r.stdout.decode("cp437", "replace")
    assert "LEAFBIND.CFG error (temporary directory ../temp/ is the directory of " in out, out
    assert snapshot(str(site)) == before


# ------------------------------------------------ safe replacement

def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def compiler_site(tmp_path, article):
    """A source directory with LEAFBIND.CFG (temporary directory ../temp) and
    a script of one article; returns it."""
    src = tmp_path / "src"
    write(src / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    write(src / "issue1.scr", script(HEADER + ['level 1 "Big" big.txt']))
    write(src / "big.txt", article)
    (tmp_path / "temp").mkdir(exist_ok=True)
    return src


def whole_magazine(path, article):
    """The magazine at path is a whole archive holding `article`."""
    members = lhasa_extract(path, str(path) + ".x")
    return members.get("big.txt") == article and "maginfo.dat" in members and "levels.dat" in members


@pytest.fixture
def small_disk(tmp_path):
    yield from doorkit.small_tmpfs(tmp_path, "1m")


def test_full_disk_keeps_the_old_magazine_and_publication(tmp_path, small_disk):
    src = compiler_site(tmp_path, "a small first issue\r\n")
    r = run_in(src, "cm", "issue1", str(small_disk))
    assert r.code == 0 and r.out.endswith("Success.\n"), r.out
    old = (small_disk / "v001i001.mag").read_bytes()

    # The new issue is bigger than the disk: coded or stored, it cannot fit.
    write(src / "big.txt", random_bytes(1536 * 1024, 7))
    before = snapshot(str(tmp_path), skip=[tmp_path / "temp", small_disk])
    r = run_in(src, "cm", "issue1", str(small_disk), stdin=b"y")
    assert os.listdir(str(small_disk)) == ["v001i001.mag"]  # no half-written stand-in
    assert (small_disk / "v001i001.mag").read_bytes() == old
    assert r.code == 1, r.out
    assert r.error_line() == "Error (0) : Disk is full", r.out
    assert "Success." not in r.out
    assert snapshot(str(tmp_path), skip=[tmp_path / "temp", small_disk]) == before

    # The same for a publication: the old one is kept whole.
    mags = tmp_path / "mags"
    write(mags / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    (mags / "v001i001.mag").write_bytes(old)
    r = run_in(mags, "cp", str(small_disk))
    assert r.code == 0 and r.error_line() is None, r.out
    pub = small_disk / "TheDaily.pub"
    old_pub = pub.read_bytes()
    r = run_in(src, "cm", "issue1", str(mags), stdin=b"y")  # a big issue beside it
    assert r.code == 0, r.out
    r = run_in(mags, "cp", str(small_disk), stdin=b"y")
    assert r.code == 1 and r.error_line() == "Error (0) : Disk is full", r.out
    assert sorted(os.listdir(str(small_disk))) == ["TheDaily.pub", "v001i001.mag"]
    assert pub.read_bytes() == old_pub


def test_kill_during_a_large_magazine_leaves_old_or_whole_new(tmp_path):
    article = slow_text(12 * 1024 * 1024, 3)
    src = compiler_site(tmp_path, "the first issue\r\n")
    dest = tmp_path / "dest"
    dest.mkdir()
    r = run_in(src, "cm", "issue1", str(dest))
    assert r.code == 0, r.out
    mag = dest / "v001i001.mag"
    old = mag.read_bytes()
    write(src / "big.txt", article)
    outside = snapshot(str(tmp_path), skip=[tmp_path / "temp", dest])

    stand_in = dest / "v001i001.)2("
    kills = 0
    # Killed while the new magazine is being written beside the old one: at
    # its start, and once so many bytes of it are out (not after a time,
    # which a fast or a loaded machine would make meaningless).
    for written in (0, 1 << 20, 2 << 20, 4 << 20):
        # A killed run leaves its stand-in; the next run makes a fresh one
        # (whose inode number may be the same, its change time is not).
        left = (stand_in.stat().st_ino, stand_in.stat().st_ctime_ns) if stand_in.exists() else None
        proc = subprocess.Popen([LEAFBIND, "cm", "issue1", str(dest)], cwd=str(src), stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(b"y")
        proc.stdin.close()
        end = time.time() + 60
        while proc.poll() is None and time.time() < end:
            try:
                st = stand_in.stat()
                if (st.st_ino, st.st_ctime_ns) != left and st.st_size >= written:
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            kills += 1
        proc.wait()
        data = mag.read_bytes()
        assert data == old or whole_magazine(mag, article), "after a kill at %d bytes" % written
        assert snapshot(str(tmp_path), skip=[tmp_path / "temp", dest]) == outside
    assert kills >= 3  # the magazine is large enough to be caught in the middle

    # A run to the end replaces it and leaves no stand-in behind.
    r = run_in(src, "cm", "issue1", str(dest), stdin=b"y")
    assert r.code == 0 and r.out.endswith("Success.\n"), r.out
    assert whole_magazine(mag, article)
    assert sorted(p for p in os.listdir(str(dest)) if not p.endswith(".x")) == ["v001i001.mag"]


def test_no_to_the_overwrite_question_keeps_the_old_file_and_exits_2(tmp_path):
    src = compiler_site(tmp_path, "issue one\r\n")
    write(src / "v001i001.mag", "the old magazine")
    # N, and standard input at its end (a script's < /dev/null).
    for answer in (b"n", b""):
        r = run_in(src, "cm", "issue1", stdin=answer)
        assert r.code == 2, r.out
        assert r.out.endswith("No.\nError (0) : Magazine already exists\n\n"), r.out
        assert (src / "v001i001.mag").read_bytes() == b"the old magazine"
    # Yes replaces it; the old one spelt in another case does not stay beside it.
    os.rename(str(src / "v001i001.mag"), str(src / "V001I001.MAG"))
    r = run_in(src, "cm", "issue1", stdin=b"y")
    assert r.code == 0, r.out
    assert sorted(p for p in os.listdir(str(src)) if p.lower().endswith(".mag")) == ["v001i001.mag"]


# ------------------------------------------------ planted links

PLANTED = ["test", "TEST", "levels.dat", "maginfo.dat", "a.txt", "front1.txt", "v001i002.txt",
           "NODE0.TMP", "NODE1", "NODE1.TMP", "NODE2.TMP", "elsewhere"]


def plant(temp, outside):
    """Links in the temporary directory, each to a file or directory of
    the sysop's outside it."""
    for n in PLANTED:
        p = os.path.join(temp, n)
        if os.path.lexists(p):
            os.unlink(p)
        target = outside if n.startswith("NODE") or n == "elsewhere" else os.path.join(outside, "file-" + n)
        os.symlink(target, p)


@pytest.fixture
def outside(tmp_path):
    where = tmp_path / "outside"
    for n in PLANTED:
        write(where / ("file-" + n), "the sysop's own " + n)
    return str(where)


def test_links_planted_before_the_compiler_lead_nowhere(tmp_path, outside):
    src = compiler_site(tmp_path, "article\r\n")
    write(src / "a.txt", "article a\r\n")
    write(src / "issue1.scr", script(HEADER + ['level 1 "A" a.txt']))
    temp = str(tmp_path / "temp")
    before = snapshot(str(tmp_path), skip=[temp])
    for args in (["cm", "issue1"], ["cp"]):
        plant(temp, outside)
        r = run_in(src, *args, stdin=b"y")
        assert r.code == 0 and r.error_line() is None, r.out
        assert not any(os.path.islink(os.path.join(temp, n)) for n in os.listdir(temp))
        now = snapshot(str(tmp_path), skip=[temp])
        made = {k for k in now if k not in before}
        assert made <= {"src/v001i001.mag", "src/TheDaily.pub"}, made
        assert {k: v for k, v in now.items() if k in before} == before
    members = lhasa_extract(src / "v001i001.mag", tmp_path / "x")
    assert sorted(members) == ["a.txt", "levels.dat", "maginfo.dat"]


@pytest.fixture
def world(tmp_path_factory):
    return doorkit.build_world(tmp_path_factory.mktemp("sysop"))


def test_links_planted_before_each_door_lead_nowhere(world, tmp_path, outside):
    door, _ = world
    temp = str(tmp_path / "temp")
    os.mkdir(temp)
    doorkit.write_cfg(door, temp + "/")
    # The sysop's own file of the copy's name in the door's directory.
    write(os.path.join(door, "v001i002.tmp"), "the sysop's v001i002.tmp")
    drops = str(tmp_path / "drops")
    os.mkdir(drops)
    top = os.path.dirname(door)
    before = snapshot(top)
    before_outside = snapshot(outside)
    plant(temp, outside)
    callers = []
    try:
        callers.append(nodes.Caller(door, drops, 0))
        first = callers[0]
        # A publication's issue (its copy), a whole-magazine download and a
        # magazine: every extraction, copy and gathering of a door.
        nodes.daily_issue(first, 2)
        # A second door works in NODE1, which was a link to outside.
        callers.append(nodes.Caller(door, drops, 1))
        second = callers[1]
        nodes.tech_talk(second)
        nodes.daily_issue(second, 1)
        nodes.quit_door(second)
        nodes.tech_talk(first)
        nodes.quit_door(first)
    finally:
        for c in callers:
            c.close()
    assert snapshot(outside) == before_outside
    assert snapshot(top) == before
    for n in ("NODE0.TMP", "NODE1", "NODE1.TMP"):
        assert not os.path.islink(os.path.join(temp, n)) and os.path.isdir(os.path.join(temp, n)), n
    assert os.listdir(os.path.join(temp, "NODE0.TMP")) == []


# ------------------------------------------------ members named like ours

def single_magazine_door(tmp_path, lines, files):
    """A door directory holding one magazine compiled from `lines`."""
    src = tmp_path / "src"
    door = tmp_path / "door"
    temp = tmp_path / "temp"
    for d in (src, door, temp):
        d.mkdir()
    write(src / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    write(src / "mag.scr", script(lines))
    for name, data in files.items():
        write(src / name, data)
    r = run_in(src, "cm", "mag", "../door")
    assert r.code == 0, r.out
    write(door / "LEAFBIND.CFG", "../temp\r\nyes\r\n")
    return src, str(door), str(temp)


CATALOG1 = b"Enter magazine or publication to view (1-1,Q=Quit) : "


def test_an_article_named_like_the_gathered_download_is_sent_whole(tmp_path):
    lines = HEADER + ["introduction none intro.asc", 'level 1 "The issue" v001i001.txt',
                      'level 1 "Other" other.txt']
    article = "The issue's own article.\r\n" * 50
    src, door, temp = single_magazine_door(tmp_path, lines, {
        "intro.asc": "Welcome\r\n", "v001i001.txt": article, "other.txt": "Other\x1aafter"})
    drops = str(tmp_path / "drops")
    os.mkdir(drops)
    before = snapshot(str(tmp_path), skip=[temp, drops])
    menu = b"Enter article to view (1-2,D=Download magazine,Q=Quit) : "
    # A gatherer that reads the file it writes would fill the disk: the
    # door may write no file larger than 64 MB.
    limit = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, limit[1]))
    try:
        c = nodes.Caller(door, drops, 0)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, limit)
    try:
        c.answer(CATALOG1, b"1\r")
        c.until(menu)
        data = nodes.gather(c, menu)
        assert open(os.path.join(temp, "v001i001.txt"), "rb").read() == article.encode()
        c.sock.sendall(b"q\r")
        c.answer(CATALOG1, b"q\r")
        code, out = c.finish(timeout=30)
        assert code == 0, out
    finally:
        c.close()
    assert data.startswith(b"Welcome\r\n\r\n" + article.encode() + b"\r\nOther\r\n"), data[:200]
    assert snapshot(str(tmp_path), skip=[temp, drops]) == before


def test_an_article_named_test_survives_a_second_door_and_the_compiler(tmp_path):
    lines = HEADER + ['level 1 "Testing" test', 'level 1 "Other" other.txt']
    text = "The article named test.\r\n"
    src, door, temp = single_magazine_door(tmp_path, lines, {"test": text, "other.txt": "other\r\n"})
    drops = str(tmp_path / "drops")
    os.mkdir(drops)
    before = snapshot(str(tmp_path), skip=[temp, drops])
    menu = b"Enter article to view (1-2,D=Download magazine,Q=Quit) : "
    first = nodes.Caller(door, drops, 0)
    second = None
    try:
        first.answer(CATALOG1, b"1\r")
        first.until(menu)
        assert open(os.path.join(temp, "test"), "rb").read() == text.encode()
        # A second door starts (it reads LEAFBIND.CFG and tests the
        # directory), and the compiler is refused: the article stays.
        second = nodes.Caller(door, drops, 0)
        second.until(CATALOG1)
        assert open(os.path.join(temp, "test"), "rb").read() == text.encode()
        r = run_in(src, "cm", "mag", "../door", stdin=b"y")
        assert r.code == 1 and r.error_line() == "Error (0) : Temporary directory is in use", r.out
        assert open(os.path.join(temp, "test"), "rb").read() == text.encode()
        first.sock.sendall(b"1\r")
        first.answer(nodes.CHOOSE, b"\r")
        shown = first.answer(nodes.AFTER_ARTICLE, b"\r")
        assert b"The article named test." in shown
        first.until(menu)
        first.sock.sendall(b"q\r")
        first.answer(CATALOG1, b"q\r")
        second.sock.sendall(b"q\r")
        assert first.finish()[0] == 0 and second.finish()[0] == 0
    finally:
        first.close()
        if second:
            second.close()
    assert snapshot(str(tmp_path), skip=[temp, drops]) == before
