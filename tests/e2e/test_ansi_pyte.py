"""The door's local ANSI renderer against an independent terminal emulator.

Real ANSI screens (tests/e2e/fixtures/ansi/*.ans, code page 437) are rendered
by the door's renderer (through the ansi_render driver) and by pyte; every
cell must hold the same character, colour and brightness.

The screens keep to the rules both implement alike. Where the door differs
on purpose, the second half of this file checks the door's own rule:
  - cursor up from row n goes round to row 24; down past row 24 goes to row 1
  - cursor right stops at column 79, not 80
  - ESC [ M with no parameter starts a music sequence, swallowed until Ctrl-C
  - ESC [ L and ESC [ M with no parameter insert or delete nothing
  - backspace rubs out (back, space, back); other control codes are glyphs
  - ESC [ 1 K stops before the cursor column
  - ESC [ 2 J also homes the cursor
  - cursor targets outside the screen are ignored, not clamped
  - writing in column 80 wraps at once (no pending wrap)
  - ESC [ 6 n answers into the local keyboard, not to the line
"""
import os
import pathlib
import subprocess

import pyte
import pytest

BIN = pathlib.Path(os.environ.get("LEAF_BINARY_DIR", "build")) / "ansi_render"
FIXTURES = pathlib.Path(os.environ.get("LEAF_SOURCE_DIR", ".")) / "tests/e2e/fixtures/ansi"

# Console colour number (attribute bits) to pyte's colour names.
CONSOLE_TO_NAME = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def render(data: bytes, bytewise=False):
    args = [str(BIN)] + (["--bytewise"] if bytewise else [])
    out = subprocess.run(args, input=data, capture_output=True, check=True, timeout=30).stdout
    lines = out.decode().splitlines()
    head = lines[0].split()
    info = {"row": int(head[1]), "col": int(head[2]), "attr": int(head[4], 16),
            "columns": int(head[6]), "keys": b"" if head[8] == "-" else bytes.fromhex(head[8])}
    cells = []
    for line in lines[1:]:
        chars, attrs = line.split()
        cells.append(list(zip(bytes.fromhex(chars), bytes.fromhex(attrs))))
    return info, cells


def pyte_screen(data: bytes):
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    stream.feed(data.decode("cp437"))
    return screen


def pyte_colour(name, default):
    return default if name == "default" else name


@pytest.mark.parametrize("name", sorted(p.name for p in FIXTURES.glob("*.ans")))
def test_screen_matches_pyte(name):
    data = (FIXTURES / name).read_bytes()
    info, cells = render(data)
    ref = pyte_screen(data)
    mismatches = []
    for r in range(25):
        for c in range(80):
            ch, attr = cells[r][c]
            pc = ref.buffer[r][c]
            mine = (bytes([ch]).decode("cp437"), CONSOLE_TO_NAME[(attr >> 4) & 7],
                    CONSOLE_TO_NAME[attr & 7], bool(attr & 8))
            fg, bg = pyte_colour(pc.fg, "white"), pyte_colour(pc.bg, "black")
            if pc.reverse:  # the door keeps reverse video as swapped colours
                fg, bg = bg, fg
            theirs = (pc.data, bg, fg, pc.bold)  # this pyte keeps no blink
            if pc.data == " ":
                # A blank shows no foreground: compare its background only.
                mine, theirs = mine[:2], theirs[:2]
            if mine != theirs:
                mismatches.append((r + 1, c + 1, mine, theirs))
    assert not mismatches, f"{len(mismatches)} cells differ, first: {mismatches[:5]}"
    assert (info["row"], info["col"]) == (ref.cursor.y + 1, ref.cursor.x + 1)


@pytest.mark.parametrize("name", sorted(p.name for p in FIXTURES.glob("*.ans")))
def test_byte_at_a_time_gives_the_same_screen(name):
    data = (FIXTURES / name).read_bytes()
    assert render(data) == render(data, bytewise=True)


def test_fixtures_exist():
    assert len(list(FIXTURES.glob("*.ans"))) >= 5


# The door's own rules, where it differs from a VT100-like terminal.
E = b"\x1b["
DOOR_RULES = [
    # (bytes, expected cursor (row, col), {(row, col): char}, what)
    (E + b"3;7H" + E + b"3A", (24, 7), {}, "up from row n goes to row 24"),
    (E + b"24;7H" + E + b"B", (1, 7), {}, "down past row 24 goes to row 1"),
    (E + b"1;75H" + E + b"10C", (1, 79), {}, "right stops at column 79"),
    (b"ab" + E + b"MT120 L4 C\x03cd", (1, 5), {(1, 3): "c"}, "music swallowed"),
    (b"ab\r\ncd" + E + b"1;1H" + E + b"L", (1, 1), {(1, 1): "a"}, "L without parameter"),
    (b"abc\x08", (1, 3), {(1, 3): " "}, "backspace rubs out"),
    (b"\x0c\x01", (1, 3), {(1, 1): 0x0C, (1, 2): 0x01}, "control codes are glyphs"),
    (b"abcdef" + E + b"1;4H" + E + b"1K", (1, 4), {(1, 3): " ", (1, 4): "d"}, "1K stops before the cursor"),
    (b"xyz" + E + b"2J", (1, 1), {(1, 1): " "}, "2J homes"),
    (E + b"5;5H" + E + b"30;90H", (5, 5), {}, "targets outside are ignored"),
    (E + b"1;80HAB", (2, 2), {(1, 80): "A", (2, 1): "B"}, "wrap at once after column 80"),
    (E + b"1;80HA\r\nB", (3, 2), {(3, 1): "B"}, "wrap at once, then CR LF"),
]


@pytest.mark.parametrize("data,cursor,cells,what", DOOR_RULES, ids=[r[3] for r in DOOR_RULES])
def test_door_rules_where_it_differs(data, cursor, cells, what):
    info, grid = render(data)
    assert (info["row"], info["col"]) == cursor
    for (r, c), want in cells.items():
        assert grid[r - 1][c - 1][0] == (want if isinstance(want, int) else want.encode("cp437")[0])


def test_cursor_report_goes_to_the_local_keyboard():
    info, _ = render(E + b"3;7H" + E + b"6n")
    assert info["keys"] == b"\x1b[3;7R"
