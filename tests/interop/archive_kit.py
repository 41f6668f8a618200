"""Sample data of the LZH archive tests and benchmark: man-page text and
CP437 ANSI art, the same bytes on every run."""
import glob
import gzip
import random


def man_text(limit):
    """Man-page text (roff source) from the pages installed here."""
    out = bytearray()
    for path in sorted(glob.glob("/usr/share/man/man1/*.gz")):
        try:
            with gzip.open(path) as f:
                out += f.read()
        except OSError:
            continue
        if len(out) >= limit:
            break
    if not out:
        out = bytearray(b"No manual pages here; a line of text to repeat.\n" * 100)
    while len(out) < limit:
        out += out[: limit - len(out)]
    return bytes(out[:limit])


def flat_fields(n):
    """n bytes of ANSI art in wide flat fields: one character 20 to 79 times
    between colour codes, now and then a few box characters."""
    rng = random.Random(79)
    fills = b" \xdb\xb0\xb1"
    box = bytes([0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDC, 0xDF])
    out = bytearray()
    while len(out) < n:
        out += b"\x1b[%dm" % (30 + rng.randrange(8)) + bytes([rng.choice(fills)]) * rng.randint(20, 79)
        if rng.random() < 0.4:
            out += bytes(rng.choice(box) for _ in range(rng.randint(4, 30)))
        out += b"\x1b[0m\r\n"
    return bytes(out[:n])


def ansi_art(n):
    """n bytes of colour codes, box drawing and shades, now and then a CR LF."""
    rng = random.Random(437)
    box = bytes([0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xB0, 0xB1, 0xB2, 0xDB, 0x20])
    out = bytearray()
    while len(out) < n:
        out += b"\x1b[%d;%dm" % (30 + rng.randrange(8), 40 + rng.randrange(8))
        out += bytes(rng.choice(box) for _ in range(18))
        if rng.random() < 0.3:
            out += b"\r\n"
    return bytes(out[:n])
