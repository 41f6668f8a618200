"""The benchmarks' corpus: one generator per kind of file a door sends or a
magazine packs. Every generator is seeded, so each run sees the same bytes.

  text     man-page roff text installed here
  article  CP437 prose with CR LF lines, accents and box rules
  ansi     CP437 ANSI art in three styles: colour runs of block and shade
           characters, gradients with cursor moves, and wide flat fields
           (long runs of one character)
  binary   an executable of this system (machine code, tables, strings)
  random   random bytes (what does not pack: the protocols' worst case)
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))
from archive_kit import man_text  # noqa: E402

BLOCKS = bytes([0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB0, 0xB1, 0xB2])
BOX = bytes([0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9])


def _sgr(rng, bright=True):
    parts = []
    if bright and rng.random() < 0.4:
        parts.append(b"1" if rng.random() < 0.6 else b"0")
    parts.append(b"%d" % (30 + rng.randrange(8)))
    if rng.random() < 0.5:
        parts.append(b"%d" % (40 + rng.randrange(8)))
    return b"\x1b[" + b";".join(parts) + b"m"


def ansi_art(n, style=0, seed=437):
    """n bytes of ANSI art. style 0: short colour runs of blocks and shades
    on 80-column lines; 1: shaded gradients, cursor-forward moves and
    box-drawn frames; 2: wide fields of one character broken by logos."""
    rng = random.Random(seed + style)
    out = bytearray()
    while len(out) < n:
        col = 0
        line = bytearray()
        if style == 0:
            while col < 79:
                line += _sgr(rng)
                k = min(79 - col, rng.randint(1, 12))
                ch = rng.choice(BLOCKS + b" ")
                if rng.random() < 0.5:
                    line += bytes([ch]) * k
                else:
                    line += bytes(rng.choice(BLOCKS + b" ") for _ in range(k))
                col += k
        elif style == 1:
            if rng.random() < 0.15:
                line += _sgr(rng) + bytes([0xC9]) + bytes([0xCD]) * 77 + bytes([0xBB])
            else:
                while col < 79:
                    if rng.random() < 0.2:
                        k = rng.randint(1, 20)
                        line += b"\x1b[%dC" % k
                        col += k
                        continue
                    line += _sgr(rng, bright=False)
                    for shade in (0xB0, 0xB1, 0xB2, 0xDB, 0xB2, 0xB1, 0xB0)[: rng.randint(2, 7)]:
                        k = rng.randint(1, 6)
                        line += bytes([shade]) * k
                        col += k
                    if rng.random() < 0.3:
                        word = bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(rng.randint(3, 9)))
                        line += _sgr(rng) + word
                        col += len(word)
        else:
            fill = rng.choice(b" \xdb\xb0\xb1")
            line += _sgr(rng) + bytes([fill]) * rng.randint(20, 79)
            if rng.random() < 0.4:
                line += _sgr(rng) + bytes(rng.choice(BOX + BLOCKS) for _ in range(rng.randint(4, 30)))
        out += line + b"\x1b[0m\r\n"
    return bytes(out[:n])


def article(n, seed=3):
    """CP437 prose: CR LF lines, accents, box rules and a few colour codes."""
    rng = random.Random(seed)
    words = [b"the", b"magazine", b"caf\x82", b"na\x8bve", b"door", b"issue", b"sysop", b"modem", b"article",
             b"BBS", b"download", b"caller", b"board", b"message", b"\x84ber", b"r\x82sum\x82", b"of", b"and"]
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.05:
            out += b"\xc4" * 78 + b"\r\n"
        elif r < 0.08:
            out += b"\x1b[1;33m" + rng.choice(words).upper() + b"\x1b[0m\r\n"
        else:
            out += b" ".join(rng.choice(words) for _ in range(rng.randint(6, 13))) + b"\r\n"
    return bytes(out[:n])


def binary(n):
    """n bytes of an executable installed here (several, end to end)."""
    out = bytearray()
    for path in ("/bin/bash", "/usr/bin/perl", "/bin/ls", "/usr/bin/find"):
        try:
            with open(path, "rb") as f:
                out += f.read()
        except OSError:
            continue
        if len(out) >= n:
            break
    if not out:
        out = bytearray(random.Random(5).randbytes(n))
    while len(out) < n:
        out += out[: n - len(out)]
    return bytes(out[:n])


def random_bytes(n, seed=2):
    return random.Random(seed).randbytes(n)


def kinds(n):
    """The corpus as (name, bytes), n bytes each."""
    return [
        ("text", man_text(n)),
        ("article", article(n)),
        ("ansi colour runs", ansi_art(n, 0)),
        ("ansi gradients", ansi_art(n, 1)),
        ("ansi flat fields", ansi_art(n, 2)),
        ("binary", binary(n)),
        ("random", random_bytes(n)),
    ]
