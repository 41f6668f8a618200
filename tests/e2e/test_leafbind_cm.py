"""leafbind "cm" through the real binary: every report of the compiler with
its code, the script language's edge cases, and the overwrite question."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "compiler"))
from leafbind_util import (HEADER, Workspace, lhasa_extract, lhasa_list, read_levels, read_maginfo,  # noqa: E402
                           slow_text)


@pytest.fixture
def ws(tmp_path):
    w = Workspace(tmp_path)
    w.write("a.txt", "article a\r\n")
    w.write("b.txt", "article b\r\n")
    return w


def compile_ok(ws, lines, *extra):
    ws.script("mag.scr", lines)
    r = ws.run("cm", "mag", *extra)
    assert r.code == 0
    assert r.out.endswith("\n\nSuccess.\n"), r.out
    return r


def members(ws, mag="v001i001.mag"):
    return lhasa_extract(ws.path / mag, ws.path / ("x-" + mag))


# --- the failure table ----------------------------------------------------

FAILURES = [
    # (script lines, expected report)
    (['"title" "x"'], 'Error (1) : Illegal title location'),
    ([";c", "", "   ", '   "x"'], 'Error (4) : Illegal title location'),
    (HEADER + ['level 1 "A" a.txt', 'level 3 "B" b.txt'], "Error (7) : Illegal level increment"),
    (HEADER + ['level 1 "Head"', 'level 1 "B" b.txt'], "Error (7) : Illegal level increment"),
    (HEADER + ['level 2 "A" a.txt'], "Error (6) : Illegal level increment"),
    (HEADER + ['level 1 "A" missing.txt'], "Error (6) : file not found: missing.txt"),
    (HEADER + ['level 1 "A" text\\nope.txt'], "Error (6) : file not found: text\\nope.txt"),
    (HEADER + ['level 1 "A" a.txt menu nomenu.ans'], "Error (6) : file not found: nomenu.ans"),
    (HEADER + ['level 1 "A" a.txt author "Me" menu'], "Error (6) : file not found: "),
    (HEADER + ["introduction intro.ans"], "Error (6) : No file found"),
    (HEADER + ["leaving"], "Error (6) : No file found"),
    # A report that would leave the sysop guessing has its cause on the next line.
    (HEADER + ["introduction none gone.asc"],
     "Error (6) : Error during copy (gone.asc -> tmp/gone.asc)\nCause : no file gone.asc in {cwd}"),
    (HEADER + ["introduction none art/gone.asc"],
     "Error (6) : Error during copy (art/gone.asc -> tmp/gone.asc)\nCause : no directory {cwd}/art"),
    # Only files are copied: a device would be read without end.
    (HEADER + ["introduction /dev/zero none"],
     "Error (6) : Error during copy (/dev/zero -> tmp/zero)\nCause : /dev/zero is not a file"),
    (["theme \"t\"", "date d", "volume 1", "issue 1"], "Error (0) : Required TITLE command missing"),
    (["title \"t\"", "date d", "volume 1", "issue 1"], "Error (0) : Required THEME command missing"),
    (["title \"t\"", "theme \"t\"", "volume 1", "issue 1"], "Error (0) : Required DATE command missing"),
    (["title \"t\"", "theme \"t\"", "date d", "volume 1"], "Error (0) : Required ISSUE command missing"),
    (["title \"t\"", "theme \"t\"", "date d", "issue 1"], "Error (0) : Required VOLUME command missing"),
    ([], "Error (0) : Required DATE command missing"),
    # The order of the checks: DATE, THEME, TITLE, ISSUE, VOLUME.
    (["volume 1"], "Error (0) : Required DATE command missing"),
    (["date d", "volume 1"], "Error (0) : Required THEME command missing"),
    # A misspelt keyword is passed over silently.
    (["titel \"t\"", "theme \"t\"", "date d", "volume 1", "issue 1"], "Error (0) : Required TITLE command missing"),
    # Left open by the language, refused here with the line number.
    (['title "unclosed', "theme \"t\""], "Error (1) : Missing closing quote"),
    (["date d", 'theme "', 'title "t"'], "Error (2) : Missing closing quote"),
    (HEADER + ['level 1 Untitled a.txt'], "Error (6) : Missing title quotes"),
    (HEADER + ['level 1'], "Error (6) : Missing title quotes"),
    (HEADER + ['level 1 "Unclosed a.txt'], "Error (6) : Missing closing quote"),
    (HEADER + ['level 1 "A" a.txt author Nobody'], "Error (6) : Missing closing quote"),
    (HEADER + ['level 1 "A" a.txt', 'level 1 "B" text/a.txt'], "Error (7) : Duplicate member name a.txt"),
    (HEADER + ['level 1 "A" longname1.txt', 'level 1 "B" longname2.txt'],
     "Error (7) : Duplicate member name longname.txt"),
    (HEADER + ['level 1 "A" levels.dat'], "Error (6) : Reserved member name levels.dat"),
]


@pytest.mark.parametrize("lines,report", FAILURES, ids=[f[1] + "#" + str(i) for i, f in enumerate(FAILURES)])
def test_failure_reports(ws, lines, report):
    ws.write("text/a.txt", "another a\r\n")
    ws.write("longname1.txt", "1")
    ws.write("longname2.txt", "2")
    ws.write("levels.dat", "x")
    ws.script("mag.scr", lines)
    r = ws.run("cm", "mag")
    assert r.code == 1  # every error report is a failed run
    report = report.replace("{cwd}", str(ws.path))
    assert r.error_line() == report.split("\n")[0], r.out
    assert r.out.endswith(report + "\n\n"), r.out
    assert not (ws.path / "v001i001.mag").exists()


def test_script_names(ws):
    ws.script("issue1.scr", HEADER)
    for name in ["issue1", "issue1.scr", "ISSUE1.SCR", "Issue1"]:
        r = ws.run("cm", name, "out-" + name)
        assert "Compiling: " + name.upper() + "\n\n" in r.out, r.out
        # The destination does not exist: the compile itself got through.
        assert r.error_line() == "Error (0) : Could not create out-%s/v001i001.mag" % name
    ws.write("issue1.txt", "title x\r\n")
    r = ws.run("cm", "issue1.txt")
    assert r.error_line() == "Error (0) : Script not found"
    assert "Compiling" not in r.out
    r = ws.run("cm", "nothere")
    assert "Error (0) : Script not found\nCause : no file nothere.scr in " in r.out


def test_clearing_failure(ws):
    ws.script("mag.scr", HEADER)
    locked = ws.write("tmp/locked.txt", "x")
    os.chmod(locked, 0o444)
    r = ws.run("cm", "mag")
    assert r.error_line() == "Error (0) : Could not erase all files in temporary"


def test_level_table_cannot_be_written(ws):
    # A directory of that name survives the clearing and refuses the file.
    (ws.temp / "levels.dat").mkdir()
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag")
    assert r.error_line() == "Error (0) : I/O Error 5 creating tmp/levels.dat"
    (ws.temp / "levels.dat").rmdir()
    (ws.temp / "maginfo.dat").mkdir()
    r = ws.run("cm", "mag")
    assert r.error_line() == "Error (0) : I/O Error 5 creating tmp/maginfo.dat"


def test_deep_temporary_directory_compiles(tmp_path):
    # A DOS mask held 79 characters; a Linux temporary directory may be
    # longer and still gathers every file.
    long_temp = "t" * 45 + "/" + "u" * 40
    ws = Workspace(tmp_path, temp=long_temp)
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag")
    assert r.error_line() is None and r.out.endswith("Success.\n"), r.out
    assert (ws.path / "v001i001.mag").is_file()


def test_old_magazine_cannot_be_erased_or_new_one_created(ws):
    ws.script("mag.scr", HEADER)
    (ws.path / "v001i001.mag").mkdir()
    r = ws.run("cm", "mag", stdin=b"y")
    assert "v001i001.mag already exists, overwrite ([Y]es,No) ? Yes.\n" in r.out
    assert r.error_line() == "Error (0) : Could not erase v001i001.mag"
    r = ws.run("cm", "mag", "nowhere")
    assert r.error_line() == "Error (0) : Could not create nowhere/v001i001.mag"


def test_unwritable_destination_says_why(ws):
    # The described report stays as it was; the system's reason follows it.
    # /sys takes no new files, for root either.
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag", "/sys")
    assert r.code == 1
    lines = r.out.split("\n")
    at = lines.index("Creating magazine  ... /sys/v001i001.mag ... Error (0) : Unable to create output file")
    assert lines[at + 1] in ("Cause : cannot write in /sys/: Permission denied",
                             "Cause : cannot write in /sys/: Read-only file system"), r.out
    r = ws.run("cm", "mag", "nowhere")
    assert r.out.endswith("Error (0) : Could not create nowhere/v001i001.mag\n"
                          "Cause : %s/nowhere/ does not exist: No such file or directory\n\n" % ws.path), r.out


def test_archive_service_report(ws):
    # The archive is written under a working name first; a directory there
    # makes the archive service fail while adding.
    ws.script("mag.scr", HEADER)
    (ws.path / "out").mkdir()
    (ws.path / "out" / "v001i001.)2(").mkdir()
    r = ws.run("cm", "mag", "out")
    assert r.error_line() == "Error (0) : Unable to create output file"


# --- a successful compilation ---------------------------------------------

def test_screen_and_members(ws):
    ws.write("text/story1.txt", "story one\r\n")
    ws.write("intro.asc", "plain intro\r\n")
    ws.write("Menu.ANS", "menu screen\r\n")
    r = compile_ok(ws, HEADER + [
        "; comment", "", "introduction none intro.asc",
        'level 1 "Heading"',
        'level 2 "The Editor Speaks" a.txt author "Jane Doe"',
        'level 2 "Story" text\\story1.txt author "Ann" menu menu.ans',
    ])
    assert r.out == ("Leafbind v1.0\nCompiling: MAG\n\nCompile successful ... \n"
                     "Creating magazine  ... v001i001.mag ... \n\nSuccess.\n")
    # A pipe gets clean lines: no screen clearing, colours or cursor moves.
    assert b"\x1b" not in r.raw and b"\b" not in r.raw
    got = members(ws)
    assert sorted(got) == ["a.txt", "intro.asc", "levels.dat", "maginfo.dat", "menu.ans", "story1.txt"]
    assert got["story1.txt"] == b"story one\r\n"
    info = read_maginfo(got["maginfo.dat"])
    assert info["IntroColourFile"] == "" and info["IntroPlainFile"] == "intro.asc"
    assert (info["Title"], info["Theme"], info["Date"]) == ("The Daily Byte", "News For The Night Shift", "March 1993")
    assert (info["Volume"], info["Issue"]) == (1, 1)
    levels = read_levels(got["levels.dat"])
    assert levels == [
        {"Level": 1, "Author": "", "Title": "Heading", "MenuFile": "", "FileName": ""},
        {"Level": 2, "Author": "Jane Doe", "Title": "The Editor Speaks", "MenuFile": "", "FileName": "a.txt"},
        {"Level": 2, "Author": "Ann", "Title": "Story", "MenuFile": "menu.ans", "FileName": "story1.txt"},
    ]
    # The temporary directory is cleared after success.
    assert list(ws.temp.iterdir()) == []


def test_script_language_edge_cases(ws):
    ws.write("STORY.TEXT", "long extension\r\n")
    ws.write("averylongname.txt", "long name\r\n")
    ws.write("m.ans", "m\r\n")
    lines = [
        # A second title line replaces the first.
        'title "overwritten" by the next title line',
        "title Unquoted title",
        'theme "the 3rd theme"',
        'date "may" 1993',
        "volume 7x",
        "issue 12",
        "\tunknown tabbed keyword",
        "BOGUS command",
        'level 0 "Zero" a.txt',
        'level 1 "H1"',
        'level 2 "Two" b.txt',
        'level 2 "H2"',
        'level 3 "Three" story.text',
        'level 1 "Menu first" m.ans menu a.txt author "Lost"',
        'level 1 "' + "T" * 45 + '" averylongname.txt author "' + "A" * 50 + '"',
        'LEVEL   1   "Spaced"   b.txt   AUTHOR   "Who"   trailing words',
    ]
    compile_ok(ws, lines)
    got = members(ws, "v000i012.mag")
    info = read_maginfo(got["maginfo.dat"])
    assert info["Title"] == "nquoted Title"  # the first character is taken for the quote
    assert info["Theme"] == "The 3Rd Theme"
    assert info["Date"] == '"May" 1993'
    assert (info["Volume"], info["Issue"]) == (0, 12)
    levels = read_levels(got["levels.dat"])
    assert [(l["Level"], l["Title"], l["FileName"], l["Author"], l["MenuFile"]) for l in levels] == [
        (0, "Zero", "a.txt", "", ""),
        (1, "H1", "", "", ""),
        (2, "Two", "b.txt", "", ""),
        (2, "H2", "", "", ""),
        (3, "Three", "story.tex", "", ""),
        (1, "Menu first", "m.ans", "", "a.txt"),
        (1, "T" * 40, "averylon.txt", "A" * 40, ""),
        (1, "Spaced", "b.txt", "Who", ""),
    ]
    assert got["story.tex"] == b"long extension\r\n"
    assert got["averylon.txt"] == b"long name\r\n"
    assert len(got["levels.dat"]) == 8 * 114


def test_lf_script_and_same_file_twice(ws):
    ws.script("mag.scr", HEADER + ['level 1 "A" a.txt', 'level 1 "Again" A.TXT'], crlf=False)
    r = ws.run("cm", "mag")
    assert r.out.endswith("Success.\n"), r.out
    assert sorted(members(ws)) == ["a.txt", "levels.dat", "maginfo.dat"]


def test_no_levels_gives_empty_table(ws):
    compile_ok(ws, HEADER)
    got = members(ws)
    assert got["levels.dat"] == b""
    assert ("-lh0-", 0, "levels.dat") in lhasa_list(ws.path / "v001i001.mag")


def test_line_numbers_count_everything(ws):
    ws.script("mag.scr", ["; one", "", "   ; three", "   ", 'level 5 "x"'])
    assert ws.run("cm", "mag").error_line() == "Error (5) : Illegal level increment"


def test_script_too_long(ws):
    ws.script("mag.scr", HEADER + [";"] * 32761 + ['level 3 "x"'])
    r = ws.run("cm", "mag")
    assert r.error_line() == "Error (32767) : Illegal level increment"
    ws.script("mag.scr", HEADER + [";"] * 32763)
    r = ws.run("cm", "mag")
    assert r.error_line() == "Error (0) : Script too long"


def test_long_lines_count_255_characters(ws):
    compile_ok(ws, HEADER + ['level 1 "A" a.txt' + " " * (255 - 17) + 'author "cut off"'])
    assert read_levels(members(ws)["levels.dat"])[0]["Author"] == ""


def test_destination_forms(ws):
    (ws.path / "dest").mkdir()
    ws.script("mag.scr", HEADER)
    for dest in ["dest", "dest/", "dest\\"]:
        r = ws.run("cm", "mag", dest, stdin=b"y")
        assert r.out.endswith("Success.\n"), r.out
        assert "dest/v001i001.mag ... " in r.out
    assert (ws.path / "dest" / "v001i001.mag").exists()


# --- the overwrite question -------------------------------------------------

@pytest.mark.parametrize("answer,replaced", [(b"y", True), (b"Y", True), (b"\n", True), (b"x", True),
                                             (b"n", False), (b"N", False), (b"", False)],
                         ids=["y", "Y", "Enter", "other", "n", "N", "end-of-input"])
def test_overwrite_question(ws, answer, replaced):
    ws.write("v001i001.mag", "old magazine")
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag", stdin=answer)
    question = "Creating magazine  ... v001i001.mag already exists, overwrite ([Y]es,No) ? "
    assert question in r.out
    old = (ws.path / "v001i001.mag").read_bytes()
    if replaced:
        assert question + "Yes.\nv001i001.mag ... " in r.out
        assert r.out.endswith("Success.\n")
        assert old != b"old magazine"
    else:
        assert r.out.endswith(question + "No.\nError (0) : Magazine already exists\n\n")
        assert old == b"old magazine"


def test_overwrite_finds_the_old_magazine_in_any_case(ws):
    ws.write("V001I001.MAG", "old")
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag", stdin=b"y")
    assert "already exists" in r.out and r.out.endswith("Success.\n")
    assert sorted(p.name for p in ws.path.glob("*.*") if p.name.lower().endswith(".mag")) == ["v001i001.mag"]


def test_overwrite_question_in_a_terminal(ws):
    pexpect = pytest.importorskip("pexpect")
    ws.write("v001i001.mag", "old")
    ws.script("mag.scr", HEADER)
    child = pexpect.spawn(os.environ.get("LEAFBIND", "leafbind"), ["cm", "mag"], cwd=str(ws.path), timeout=30)
    child.expect_exact("overwrite ([Y]es,No) ? ")
    child.send("y")  # one key, no Enter
    child.expect_exact("Yes.")
    # Nothing between the question and the answer: the key was not echoed.
    assert child.before == b""
    # On a terminal the percentage runs in place.
    child.expect_exact("v001i001.mag ... ")
    child.expect_exact("100%\x1b[4D")
    child.expect_exact("Success.")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert (ws.path / "v001i001.mag").read_bytes() != b"old"


def test_temporary_directory_in_use_by_a_door(ws):
    import fcntl
    ws.script("mag.scr", HEADER)
    fd = os.open(ws.temp, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        ws.write("tmp/reading.txt", "a caller's article")
        for args in (["cm", "mag"], ["cp"]):
            r = ws.run(*args)
            assert r.error_line() == "Error (0) : Temporary directory is in use", r.out
        assert (ws.temp / "reading.txt").exists()
        # The usage screen does not touch the directory.
        assert "Usage : LEAFBIND" in ws.run().out
    finally:
        os.close(fd)
    assert ws.run("cm", "mag").out.endswith("Success.\n")


def test_destination_found_in_any_case(ws):
    (ws.path / "Mags").mkdir()
    ws.script("mag.scr", HEADER)
    r = ws.run("cm", "mag", "MAGS")
    assert "Mags/v001i001.mag ... " in r.out and r.out.endswith("Success.\n"), r.out
    assert (ws.path / "Mags" / "v001i001.mag").exists()


def test_title_with_words_after_its_quotes(ws):
    compile_ok(ws, ['title "night" owl', 'theme ""'] + HEADER[2:])
    info = read_maginfo(members(ws)["maginfo.dat"])
    # Only a final quote is stripped; the closing one in the middle stays.
    assert info["Title"] == 'Night" Owl'
    assert info["Theme"] == ""


# --- two runs on one destination ------------------------------------------

def test_two_compiles_into_one_destination_never_mix(tmp_path):
    import signal
    import subprocess
    import time
    from leafbind_util import LEAFBIND, run_in
    dest = tmp_path / "dest"
    dest.mkdir()
    old_site = Workspace(tmp_path / "old")
    old_site.write("a.txt", "the old issue\r\n")
    old_site.script("issue1.scr", HEADER + ['level 1 "A" a.txt'])
    assert old_site.run("cm", "issue1", str(dest)).code == 0
    mag, stand_in = dest / "v001i001.mag", dest / "v001i001.)2("
    old = mag.read_bytes()
    # Two sites with temporary directories of their own: their own locks
    # keep neither from the other.
    sites = []
    for n in (1, 2):
        w = Workspace(tmp_path / ("site%d" % n))
        w.write("big.txt", slow_text(8 << 20, n))
        w.script("issue1.scr", HEADER + ['level 1 "Big" big.txt'])
        sites.append(w)

    first = subprocess.Popen([LEAFBIND, "cm", "issue1", str(dest)], cwd=sites[0].path, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first.stdin.write(b"y")
        first.stdin.close()
        # Once the first is writing its archive, the second comes.
        end = time.time() + 60
        while first.poll() is None and time.time() < end:
            if stand_in.exists() and stand_in.stat().st_size >= 1 << 20:
                break
            time.sleep(0.002)
        assert first.poll() is None, "the first run ended before it could be caught writing"
        second = run_in(sites[1].path, "cm", "issue1", str(dest), stdin=b"y")
        assert second.code == 1, second.out
        assert second.error_line() == "Error (0) : Destination directory is in use", second.out
        assert "overwrite" not in second.out  # refused before anything was asked or written
        assert mag.read_bytes() == old
        # The first is killed while it writes: the old magazine stays whole.
        first.send_signal(signal.SIGKILL)
        first.wait()
    finally:
        if first.poll() is None:
            first.kill()
    assert mag.read_bytes() == old

    # With the first gone, the second replaces it with its own, whole.
    r = run_in(sites[1].path, "cm", "issue1", str(dest), stdin=b"y")
    assert r.code == 0 and r.out.endswith("Success.\n"), r.out
    got = lhasa_extract(mag, tmp_path / "x")
    assert got["big.txt"] == (sites[1].path / "big.txt").read_bytes()
    assert sorted(os.listdir(dest)) == ["v001i001.mag"]
