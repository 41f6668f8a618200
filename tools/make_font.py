#!/usr/bin/python3
"""Makes assets/cp437-8x16.font: 256 glyphs of 16 bytes (one byte a row,
bit 7 leftmost), in code page 437 order, taken from a Linux console font
with a Unicode table (the console fonts are public domain).

    tools/make_font.py

Needs the Debian package console-setup-linux. No single console font holds
all 256 glyphs, so each glyph comes from the first font of SOURCES that has
it (VGA-shaped fonts first).
"""
import gzip
import os
import sys

# Code page 437 glyphs of the control codes and of 0x7F; 0x80-0xFF come
# from Python's cp437 codec.
LOW = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def cp437_unicode(code):
    if code < 32:
        return LOW[code] if code else " "
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def read_psf(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    table = {}
    if data[:4] == b"\x72\xb5\x4a\x86":
        hdr = int.from_bytes(data[8:12], "little")
        flags = int.from_bytes(data[12:16], "little")
        count = int.from_bytes(data[16:20], "little")
        size = int.from_bytes(data[20:24], "little")
        height = int.from_bytes(data[24:28], "little")
        glyphs = [data[hdr + i * size: hdr + (i + 1) * size] for i in range(count)]
        pos = hdr + count * size
        if flags & 1:
            for i in range(count):
                end = data.index(b"\xff", pos)
                entry = data[pos:end]
                pos = end + 1
                text = entry.split(b"\xfe")[0].decode("utf-8", "replace")
                for ch in text:
                    table.setdefault(ch, i)
    elif data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height: 4 + (i + 1) * height] for i in range(count)]
        pos = 4 + count * height
        if mode & 2:
            for i in range(count):
                while True:
                    u = int.from_bytes(data[pos:pos + 2], "little")
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u != 0xFFFE:
                        table.setdefault(chr(u), i)
    else:
        sys.exit("not a PSF font: " + path)
    if height != 16:
        sys.exit("need an 8x16 font")
    return glyphs, table


SOURCES = ["FullGreek-VGA16", "Uni2-VGA16", "Uni1-VGA16", "Lat15-VGA16", "FullCyrSlav-VGA16",
           "Uni2-Fixed16", "Ethiopian-Fixed16", "Uni2-TerminusBoldVGA16"]


def main():
    fonts = [read_psf("/usr/share/consolefonts/%s.psf.gz" % n) for n in SOURCES]
    out = bytearray()
    for code in range(256):
        ch = cp437_unicode(code)
        glyph = bytes(16)
        if code:
            for glyphs, table in fonts:
                if ch in table:
                    glyph = glyphs[table[ch]][:16]
                    break
            else:
                sys.exit("no glyph for code %d" % code)
        out += glyph
    dst = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "cp437-8x16.font")
    open(dst, "wb").write(out)
    print("wrote", os.path.normpath(dst), len(out), "bytes")


if __name__ == "__main__":
    main()
