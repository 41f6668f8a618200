"""What a full disk and hostile names cannot do to a session: a whole-magazine
download whose gathering a full disk cuts short is told as a failed
download, never sent; the sysop's log on a full disk holds whole lines or
none; a link planted under the log's name is not followed; a quote in a
title or name cannot add fields to a line; and a log inside the temporary
directory is refused before anything is cleared.

The full disk is a 1 MB tmpfs (mounting it needs root; without, those tests
are skipped). The caller is on a socket pair (-h)."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "fixtures" / "browser"))
import doorkit  # noqa: E402
from test_door_downloads import LEAFBIND, LEAFDOOR, Caller, leave_from_magazine_menu, mags, open_first_issue  # noqa: E402,F401,E501

MAG_MENU = b"D=Download magazine,Q=Quit) : "
LOG_LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) ((?:[^:\\]|\\.)*): (.*)$')


@pytest.fixture
def small_disk(tmp_path):
    yield from doorkit.small_tmpfs(tmp_path, "1m")


def fill(disk):
    """Fills the disk to its last byte with one file; returns its path."""
    filler = disk / "filler"
    with open(filler, "wb", buffering=0) as f:
        for size in (65536, 4096, 512, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError:
                pass
    return filler


def board(mags, tmp_path, temp):
    """A copy of the sample board whose temporary directory is temp."""
    where = tmp_path / "board"
    where.mkdir()
    for name in ("v001i001.mag", "v001i002.mag", "NightOwl.pub"):
        shutil.copy(mags / name, where / name)
    temp.mkdir(exist_ok=True)
    (where / "LEAFBIND.CFG").write_bytes(b"%s/\r\nYES\r\n" % str(temp).encode())
    return where


def start(where, *options):
    door_end, caller_end = socket.socketpair()
    door = subprocess.Popen([LEAFDOOR, *options, "-h%d" % door_end.fileno(), "-t60"], cwd=where,
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    door_end.close()
    return door, Caller(caller_end)


def events(log):
    out = []
    for line in Path(log).read_text(encoding="utf-8").splitlines():
        m = LOG_LINE.match(line)
        assert m, line
        out.append((int(m.group(1)), m.group(2), m.group(3)))
    return out


def test_a_gathering_cut_short_by_a_full_disk_is_a_failed_download(mags, tmp_path, small_disk):
    where = board(mags, tmp_path, small_disk / "temp")
    log = tmp_path / "sysop.log"
    door, c = start(where, "-g" + str(log))
    try:
        open_first_issue(c)  # extracted onto the small disk
        filler = fill(small_disk)
        c.type(b"d\r")
        c.until(b"[ENTER]=Yes) ? ")
        c.type(b"\r")
        c.until(b"Please hold, gathering magazine ...")
        said = c.until(MAG_MENU)
        assert b"Upload failed: Disk is full\r\n" in said, said
        assert b"Enter choice" not in said and b"Upload complete" not in said, said
        # Nothing of it is left behind, and the board goes on.
        assert [p.name for p in small_disk.rglob("*.txt") if p.stem.lower() == "v001i001"] == []
        filler.unlink()
        leave_from_magazine_menu(c, door)
    finally:
        if door.poll() is None:
            door.kill()
        c.sock.close()
    what = [e for _, _, e in events(log)]
    assert 'download "v001i001.txt" not gathered: Upload failed: Disk is full' in what, what


def test_the_log_on_a_full_disk_holds_whole_lines_only(mags, tmp_path, small_disk):
    where = board(mags, tmp_path, tmp_path / "temp")
    log = small_disk / "sysop.log"
    # Lines of earlier sessions nearly fill the log's last page: its rest
    # takes a session's first lines, then a line runs out of room half-way.
    seed = b"2026-12-31 22:12:55 node 9 Earlier Caller: start: handle 5 38400 bit/s\n"
    log.write_bytes(seed * (3900 // len(seed)))
    fill(small_disk)
    for n in range(4):
        door, c = start(where, "-g" + str(log))
        try:
            c.until(b"Quit) : ")
            c.type(b"2\r")
            c.until(b"To Continue...")
            c.type(b"\r")
            c.until(MAG_MENU)
            leave_from_magazine_menu(c, door)
            out = door.communicate(timeout=20)[0].decode("utf-8", "replace")
        finally:
            if door.poll() is None:
                door.kill()
            c.sock.close()
    text = log.read_bytes()
    assert len(text) > 0
    assert text.endswith(b"\n")
    events(log)  # every line whole
    # The disk was full before the last sessions: they were told, once.
    assert "Log file %s cannot be written" % log in out, out


def test_a_link_planted_as_the_log_is_not_followed(mags, tmp_path):
    where = board(mags, tmp_path, tmp_path / "temp")
    precious = tmp_path / "precious.cfg"
    precious.write_bytes(b"keep me\n")
    log = tmp_path / "logs" / "sysop.log"
    log.parent.mkdir()
    log.symlink_to(precious)
    door, c = start(where, "-g" + str(log))
    try:
        c.until(b"Quit) : ")
        c.type(b"q\r")
        out = door.communicate(timeout=20)[0].decode("utf-8", "replace")
        assert door.returncode == 0, out
    finally:
        if door.poll() is None:
            door.kill()
        c.sock.close()
    assert precious.read_bytes() == b"keep me\n"
    assert "Log file %s cannot be opened" % log in out, out


def test_a_quote_in_a_title_or_name_adds_no_field(tmp_path):
    """A magazine titled with quotes and a backslash, and a caller named with
    a quote and a colon: each stays one field of its line."""
    src = tmp_path / "src"
    src.mkdir()
    where = tmp_path / "board"
    where.mkdir()
    temp = tmp_path / "temp"
    temp.mkdir()
    for d in (src, where):
        (d / "LEAFBIND.CFG").write_bytes(b"%s/\r\nYES\r\n" % str(temp).encode())
    (src / "a.txt").write_bytes(b"An article.\r\n")
    (src / "q.scr").write_bytes(b'title "The "Quoted" \\ Times"\ntheme "t"\ndate may 1994\nvolume 1\nissue 1\n'
                                b'level 1 "First" a.txt\n')
    r = subprocess.run([LEAFBIND, "cm", "q", str(where)], cwd=src, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    mag = where / "v001i001.mag"
    assert mag.exists(), r.stdout.decode("cp437")
    log = tmp_path / "sysop.log"
    door_end, caller_end = socket.socketpair()
    drop = tmp_path / "DOOR32.SYS"
    drop.write_bytes(b"\r\n".join([b"1", str(door_end.fileno()).encode(), b"38400", b"BBS", b"7",
                                   b'Ann "the: quote" Ex', b"ann", b"10", b"60", b"1", b"5"]) + b"\r\n")
    door = subprocess.Popen([LEAFDOOR, "-g" + str(log), "-d" + str(drop)], cwd=where, pass_fds=[door_end.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    door_end.close()
    c = Caller(caller_end)
    try:
        c.until(b"Quit) : ")
        c.type(b"1\r")
        c.until(b"Quit) : ")
        c.type(b"q\r")
        c.until(b"Quit) : ")
        c.type(b"q\r")
        assert door.wait(timeout=20) == 0
    finally:
        if door.poll() is None:
            door.kill()
        c.sock.close()
    got = events(log)
    assert {(n, who) for n, who, _ in got} == {(5, 'Ann \\"the\\: quote\\" Ex')}, got
    opened = [e for _, _, e in got if e.startswith("magazine ")]
    assert len(opened) == 1, got
    fields = re.fullmatch(r'magazine "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)"', opened[0])
    assert fields, opened
    assert fields.group(1) == "v001i001.mag"
    assert fields.group(2).lower() == 'the \\"quoted\\" \\\\ times', opened


def test_a_log_inside_the_temporary_directory_is_refused(mags, tmp_path):
    temp = tmp_path / "temp"
    where = board(mags, tmp_path, temp)
    (temp / "keep.txt").write_bytes(b"x")
    for log in (temp / "sysop.log", temp / "logs" / "sysop.log"):
        (temp / "logs").mkdir(exist_ok=True)
        r = subprocess.run([LEAFDOOR, "-g" + str(log), "-l"], cwd=where, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
        out = r.stdout.decode("utf-8", "replace")
        assert "temporary directory" in out and str(log.parent) in out, out
        assert "Enter magazine" not in out
        assert not log.exists()
        assert (temp / "keep.txt").exists()
