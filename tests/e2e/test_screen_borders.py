"""Every screen file that ships (examples/) draws its frames square: each
framed block, as the door's own renderer leaves it on the local screen
(the ansi_render driver), has every row end in the column of its top
border's corner. A row one blank short puts the right border out of line
on every caller's screen."""
import os
import pathlib
import subprocess

import pytest

BIN = pathlib.Path(os.environ.get("LEAF_BINARY_DIR", "build")) / "ansi_render"
ROOT = pathlib.Path(os.environ.get("LEAF_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = ROOT / "examples"

# Code page 437 corners and sides, single and double lines, and the ASCII
# ones the plain screens use.
TOP_LEFT = {0xC9, 0xDA, 0xD5, 0xD6, ord("+")}
BOTTOM_LEFT = {0xC8, 0xC0, 0xD4, 0xD3, ord("+")}
SIDES = {0xBA, 0xB3, 0xC3, 0xCC, 0xC7, 0xC6, ord("|")}


def screen_files():
    files = []
    for p in sorted(EXAMPLES.rglob("*")):
        if p.is_file() and p.suffix.lower() in (".ans", ".asc", ".txt"):
            files.append(p)
    return files


def rendered_rows(data: bytes):
    out = subprocess.run([str(BIN)], input=data, capture_output=True, check=True, timeout=30).stdout
    rows = []
    for line in out.decode().splitlines()[1:]:
        chars, _ = line.split()
        rows.append(bytes.fromhex(chars))
    return rows


def frames(rows):
    """(first row, the column each row of a framed block ends in) for every
    block: a top-left corner, rows that start with a side in its column, a
    bottom-left corner."""
    found = []
    r = 0
    while r < len(rows):
        row = rows[r].rstrip(b" ")
        start = len(row) - len(row.lstrip(b" "))
        if row and row[start] in TOP_LEFT and start + 1 < len(row) and row[start + 1] not in (32,):
            ends = [len(row)]
            k = r + 1
            closed = False
            while k < len(rows):
                line = rows[k].rstrip(b" ")
                if len(line) <= start:
                    break
                if line[start] in BOTTOM_LEFT:
                    ends.append(len(line))
                    closed = True
                    break
                if line[start] not in SIDES:
                    break
                ends.append(len(line))
                k += 1
            if closed:
                found.append((r + 1, ends))
                r = k
        r += 1
    return found


def misaligned(rows):
    bad = []
    for top, ends in frames(rows):
        for i, end in enumerate(ends):
            if end != ends[0]:
                bad.append(f"row {top + i} ends in column {end}, its frame in {ends[0]}")
    return bad


@pytest.mark.parametrize("path", screen_files(), ids=lambda p: str(p.relative_to(EXAMPLES)))
def test_shipped_screen_frames_are_square(path):
    rows = rendered_rows(path.read_bytes())
    assert not misaligned(rows), misaligned(rows)


def test_the_examples_do_have_frames():
    # The check above must have something to look at.
    framed = [p.name for p in screen_files() if frames(rendered_rows(p.read_bytes()))]
    assert {"desk.ans", "intro.ans", "intro.asc", "bye.ans", "bye.asc"} <= set(framed), framed


def test_a_row_one_blank_short_is_found():
    good = (EXAMPLES / "issue1" / "desk.ans").read_bytes()
    broken = good.replace(b"Back to the top              ", b"Back to the top             ", 1)
    assert broken != good
    assert misaligned(rendered_rows(broken)) == ["row 9 ends in column 41, its frame in 42"]
