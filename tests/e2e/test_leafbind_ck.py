"""leafbind "ck" through the real binary: a table of broken scripts, each
with what the check lists, and beside it what "cm" does with the same
script (it must go on doing exactly that); a clean script; and that the
check changes nothing on disk."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "compiler"))
from leafbind_util import HEADER, Workspace  # noqa: E402

ARTICLE = "article\r\n"


@pytest.fixture
def ws(tmp_path):
    w = Workspace(tmp_path)
    w.write("a.txt", ARTICLE)
    w.write("b.txt", ARTICLE)
    w.write("text/a.txt", "another a\r\n")
    w.write("longname1.txt", ARTICLE)
    w.write("longname2.txt", ARTICLE)
    w.write("lf.txt", "one\ntwo\nthree\n")
    w.write("wide.txt", "x" * 81 + "\r\n" + "\x1b[1;31m" + "y" * 80 + "\r\n" + "z" * 90 + "\r\n")
    w.write("ansi.txt", "\x1b[1;33m" + "y" * 80 + "\x1b[0m\r\n\t" + "t" * 72 + "\r\n")
    # Escapes read as the caller's screen reads them: the notes of a music
    # sequence up to its Ctrl-C take no columns; the character after a lone
    # ESC is shown.
    w.write("music.txt", "\x1b[MT120 L8 O3 " + "C D E F G A B " * 8 + "\x03" + "m" * 70 + "\r\n")
    w.write("lone.txt", "\x1bx" + "x" * 80 + "\r\n")
    # Art as today's editors save it: a comment block and a SAUCE record at
    # the end, no Ctrl-Z before them (the door shows neither).
    record = ("SAUCE00" + "Art".ljust(35) + "Artist".ljust(20) + "Group".ljust(20) + "19940301"
              + "\0" * 4 + "\x01\x01" + "P\0\x19\0" + "\0" * 4 + "\x01\0" + "IBM VGA".ljust(22, "\0"))
    assert len(record) == 128
    w.write("sauce.txt", "art\r\n" + "COMNT" + "a comment\n".ljust(64) + record)
    w.write("intro.ans", "colour\r\n")
    w.write("intro.asc", "plain\r\n")
    w.write("levels.dat", "x")
    return w


def findings(r):
    """The "Line n: ..." and "Script: ..." lines of a check."""
    return [l for l in r.out.split("\n") if l.startswith("Line ") or l.startswith("Script: ")]


# (script lines after HEADER, what ck lists, what cm does: "ok" for a
# compiled magazine, else its error line). HEADER is five lines, so the
# first line of a case is line 6; a setting the case gives itself is left
# out of HEADER (a blank line keeps the numbers).
CASES = [
    # Misspelt keywords are passed over by cm without a word.
    (['levle 1 "A" a.txt'],
     ['Line 6: unknown keyword "levle" (the nearest is "level"); cm ignores this line'], "ok"),
    (["introduciton intro.ans intro.asc"],
     ['Line 6: unknown keyword "introduciton" (the nearest is "introduction"); cm ignores this line'], "ok"),
    (["LEAVNG intro.ans intro.asc"],
     ['Line 6: unknown keyword "LEAVNG" (the nearest is "leaving"); cm ignores this line'], "ok"),
    # A tab is part of a word: the keyword becomes "<tab>level".
    (['\tlevel 1 "A" a.txt'],
     ['Line 6: a tab where a blank belongs (only blanks separate words): cm reads the keyword "<tab>level" '
      'and ignores this line'], "ok"),
    (['level\t1 "A" missing.txt'],
     ['Line 6: a tab where a blank belongs (only blanks separate words): cm reads the keyword "level<tab>1" '
      'and ignores this line',
      "Line 6: file not found: missing.txt (looked for missing.txt in {cwd})"], "ok"),
    # Other control characters are shown by name too: a DOS end-of-file
    # mark would print as nothing, an escape sequence would act on the
    # sysop's screen.
    (['level 1 "A" a.txt', "\x1a"],
     ['Line 7: unknown keyword "<^Z>" (the nearest is "date"); cm ignores this line'], "ok"),
    (['\x1b[2Jlevle 1 "A" a\x1b]0;x\x07.txt'],
     ['Line 6: unknown keyword "<ESC>[2Jlevle" (the nearest is "level"); cm ignores this line'], "ok"),
    (['level 1 "A" a.txt', 'level 1 "B" b\x7f.txt'],
     ["Line 7: file not found: b<DEL>.txt (looked for b<DEL>.txt in {cwd})"],
     "Error (7) : file not found: b\x7f.txt"),
    # A tab further on is not the first blank: the line is read.
    (['level 1 "A" a.txt', "  ; indented\tcomment"], [], "ok"),
    # Quotes: a title without them loses its first character.
    (['title The Basement Bulletin'],
     ['Line 6: title without quotes; cm takes the first character for a quote and stores "he Basement Bulletin"'],
     "ok"),
    (['theme night shift'],
     ['Line 6: theme without quotes; cm takes the first character for a quote and stores "ight Shift"'], "ok"),
    (['title "The Bulletin" extra'],
     ['Line 6: text after the title\'s closing quote; cm stores "The Bulletin" Extra"'], "ok"),
    (['title "unclosed'],
     ["Line 6: Missing closing quote: the title has no closing double quote; cm stops here"],
     "Error (6) : Missing closing quote"),
    (['date "June 1994"'], ["Line 6: date in quotes; cm keeps the quotes as part of the date"], "ok"),
    (['level 1 "A" a.txt author Jane Doe'],
     ["Line 6: Missing closing quote: the author is not in double quotes; cm stops here"],
     "Error (6) : Missing closing quote"),
    (['level 1 Untitled a.txt'],
     ["Line 6: Missing title quotes: the level's title is not in double quotes; cm stops here"],
     "Error (6) : Missing title quotes"),
    (['level 1 "' + "T" * 45 + '" a.txt'],
     ['Line 6: the title has 45 characters; cm keeps the first 40: "' + "T" * 40 + '"'], "ok"),
    # Numbers.
    (["volume two"],
     ['Line 6: volume "two" is not a number from -32768 to 32767; cm takes 0 (v000 in the magazine\'s name)'],
     "ok"),
    (["issue"], ['Line 6: issue "" is not a number; cm takes 0 (i000 in the magazine\'s name)'], "ok"),
    (["issue 1234"], ["Line 6: issue 1234 has more than three digits; the magazine's name keeps 123"], "ok"),
    (['level x "A" a.txt'],
     ['Line 6: level "x" is not a number; cm takes 0'], "ok"),
    # Missing files: every one of them, not only the first.
    (['level 1 "A" missing.txt author "Me" menu nomenu.ans', 'level 1 "B" text\\gone.txt',
      "introduction none gone.asc"],
     ["Line 6: file not found: missing.txt (looked for missing.txt in {cwd})",
      "Line 6: file not found: nomenu.ans (looked for nomenu.ans in {cwd})",
      "Line 7: file not found: text\\gone.txt (looked for gone.txt in {cwd}/text/)",
      "Line 8: file not found: gone.asc (looked for gone.asc in {cwd})",
      "Line 8: introduction screen for callers without colour only; callers with colour see none "
      "(name both screens)"],
     "Error (6) : file not found: missing.txt"),
    (['level 1 "A" text'], ["Line 6: not a file: text (cm copies only regular files)"],
     "Error (6) : file not found: text"),
    (["introduction intro.ans"],
     ["Line 6: No file found: introduction needs two file names, the colour screen and the plain one "
      "(write none for a screen you do not have); cm stops here"], "Error (6) : No file found"),
    (["introduction intro.ans intro.asc extra.ans"],
     ['Line 6: introduction takes two file names; cm ignores "extra.ans"'], "ok"),
    # One kind of caller only.
    (["introduction intro.ans none"],
     ["Line 6: introduction screen for colour callers only; callers without colour see none (name both screens)"],
     "ok"),
    (["leaving none intro.asc"],
     ["Line 6: leaving screen for callers without colour only; callers with colour see none (name both screens)"],
     "ok"),
    # Given twice, the slots add up: nothing is missing in the end.
    (["introduction intro.ans none", "introduction none intro.asc"], [], "ok"),
    (["introduction none none"], [], "ok"),
    # Headings.
    (['level 1 "Head"', 'level 1 "B" b.txt'],
     ["Line 7: Illegal level increment: level 1 right after a heading of the same level (a heading needs deeper "
      "entries under it); cm stops here"], "Error (7) : Illegal level increment"),
    (['level 1 "A" a.txt', 'level 3 "B" b.txt'],
     ["Line 7: Illegal level increment: level 3 after level 1 (one deeper at most); cm stops here"],
     "Error (7) : Illegal level increment"),
    (['level 1 "Head"', 'level 2 "Sub"', 'level 1 "B" b.txt', 'level 1 "Last"'],
     ['Line 7: heading "Sub" has no entries under it (the next level line is not deeper)',
      'Line 9: heading "Last" has no entries under it (the next level line is not deeper)'], "ok"),
    # Article files.
    (['level 1 "Art" sauce.txt'], [], "ok"),
    (['level 1 "LF" lf.txt'],
     ["Line 6: lf.txt has LF line ends without CR (3); the door shows each as CR LF, but a download sends the file as it is: "
      "save it with CR LF"],
     "ok"),
    (['level 1 "W" wide.txt'],
     ["Line 6: wide.txt line 1 is 81 columns wide (2 lines over 80); it wraps on an 80-column screen"], "ok"),
    # Colour codes take no columns; a tab goes to the next multiple of 8.
    (['level 1 "C" ansi.txt'], [], "ok"),
    (['level 1 "M" music.txt'], [], "ok"),
    (['level 1 "E" lone.txt'],
     ["Line 6: lone.txt line 1 is 81 columns wide (over 80); it wraps on an 80-column screen"], "ok"),
    # 8.3 names.
    (['level 1 "A" longname1.txt', 'level 1 "B" longname2.txt'],
     ["Line 7: Duplicate member name longname.txt: longname2.txt and longname1.txt (line 6) are both stored as "
      "longname.txt (names are cut to 8.3)"], "Error (7) : Duplicate member name longname.txt"),
    (['level 1 "A" a.txt', 'level 1 "B" text/a.txt'],
     ["Line 7: Duplicate member name a.txt: text/a.txt and a.txt (line 6) are both stored as a.txt "
      "(names are cut to 8.3)"], "Error (7) : Duplicate member name a.txt"),
    (['level 1 "A" a.txt', 'level 1 "Again" A.TXT'], [], "ok"),
    (['level 1 "A" levels.dat'],
     ["Line 6: Reserved member name levels.dat: the compiler writes that file itself; rename levels.dat"],
     "Error (6) : Reserved member name levels.dat"),
    # Clauses in the wrong order are dropped by cm.
    (['level 1 "A" a.txt menu intro.ans author "Me"'],
     ['Line 6: cm ignores "author "Me"" (author goes before menu)'], "ok"),
    (['"title" first'],
     ["Line 6: Illegal title location: the line starts with a quote, not a command word"],
     "Error (6) : Illegal title location"),
    (["titl" + "e" * 296],
     ["Line 6: longer than 255 characters (300); cm reads only the first 255",
      'Line 6: unknown keyword "titl' + "e" * 251 + '" (the nearest is "title"); cm ignores this line'], "ok"),
]


def header_for(lines):
    given = {l.split(" ")[0].lower() for l in lines}
    return ["" if h.split(" ")[0] in given else h for h in HEADER]


@pytest.mark.parametrize("lines,expected,cm", CASES, ids=[str(i) for i in range(len(CASES))])
def test_broken_scripts(ws, lines, expected, cm):
    ws.script("mag.scr", header_for(lines) + lines)
    r = ws.run("ck", "mag")
    want = [e.replace("{cwd}", str(ws.path)) for e in expected]
    assert findings(r) == want, r.out
    n = len(want)
    if n:
        assert r.code == 1
        assert r.out.endswith("\n\n%d problem%s found.\n" % (n, "" if n == 1 else "s")), r.out
    else:
        assert r.code == 0 and r.out.endswith("\n\nNo problems found.\n"), r.out
    # cm reads the same script exactly as it always has.
    c = ws.run("cm", "mag")
    if cm == "ok":
        assert c.code == 0 and c.out.endswith("Success.\n"), c.out
    else:
        assert c.code == 1 and c.error_line() == cm, c.out
    (ws.path / "v001i001.mag").unlink(missing_ok=True)


def test_a_setting_given_twice(ws):
    ws.script("mag.scr", HEADER + ["VOLUME 2", 'title "Second"', 'level 1 "A" a.txt'])
    r = ws.run("ck", "mag")
    assert findings(r) == ["Line 6: volume given again; cm keeps this one and drops line 4's",
                           "Line 7: title given again; cm keeps this one and drops line 1's"]
    assert r.code == 1


def test_missing_commands_and_a_clean_script(ws):
    ws.script("mag.scr", ["titel \"t\"", 'level 1 "A" a.txt'])
    r = ws.run("CK", "mag")
    assert findings(r) == [
        'Line 1: unknown keyword "titel" (the nearest is "title"); cm ignores this line',
        "Script: Required DATE command missing", "Script: Required THEME command missing",
        "Script: Required TITLE command missing", "Script: Required ISSUE command missing",
        "Script: Required VOLUME command missing"]
    assert r.code == 1
    ws.script("good.scr", HEADER + ["introduction intro.ans intro.asc", 'level 1 "Head"',
                                     'level 2 "A" a.txt author "Me" menu intro.ans', 'level 1 "B" b.txt'])
    r = ws.run("Ck", "good.scr")
    assert r.code == 0
    assert r.out == "Leafbind v1.0\nChecking: GOOD.SCR\n\nNo problems found.\n"


def test_script_not_found_says_what_was_looked_for(ws):
    for job in ("ck", "cm"):
        r = ws.run(job, "nothere")
        assert r.code == 1
        assert r.out.endswith("Error (0) : Script not found\nCause : no file nothere.scr in %s (names are found "
                              "in any case; \".scr\" is added unless given)\n\n" % ws.path), r.out
    (ws.path / "dir.scr").mkdir()
    r = ws.run("ck", "dir")
    assert "Cause : dir.scr in %s is not a file\n" % ws.path in r.out


def snapshot(top):
    out = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(root, name)
            st = os.lstat(p)
            out[p] = (st.st_mode, st.st_mtime_ns, open(p, "rb").read() if os.path.isfile(p) else None)
    return out


def test_check_changes_nothing_on_disk(ws):
    # A full temporary directory is not cleared, nothing is copied into it.
    ws.write("tmp/left.txt", "from the last run")
    ws.script("mag.scr", HEADER + ['level 1 "A" a.txt', 'levle 1 "B" b.txt', 'level 1 "C" missing.txt'])
    before = snapshot(ws.path)
    r = ws.run("ck", "mag")
    assert r.code == 1 and len(findings(r)) == 2
    assert snapshot(ws.path) == before
