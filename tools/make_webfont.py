#!/usr/bin/python3
"""Makes assets/cp437-9x16.ttf, the font of the web edition's screens, from
assets/cp437-8x16.font (the glyphs the screen pictures use, taken from the
public-domain Linux console fonts by tools/make_font.py):

    tools/make_webfont.py

Needs Debian's python3-fonttools. Every pixel of a glyph becomes a square
of 64 units in an em of 1024, so at 16 px the outlines fall on whole
pixels: each cell is 9 x 16 pixels as on a VGA, the ninth column repeating
the eighth for the line-drawing characters (0xC0 to 0xDF) so boxes join.
Ascent 12 and descent 4 pixels make a line of exactly 16.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PX = 64
ASCENT, DESCENT = 12, 4

# The same code page 437 glyph code points as the console's table
# (src/platform/console/cp437.cpp); 0 shares the blank with the space.
LOW = "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def unicode_of(code):
    if code < 32:
        return None if code == 0 else ord(LOW[code])
    if code == 0x7F:
        return ord("⌂")
    if code == 0xFF:
        return 0xA0
    return ord(bytes([code]).decode("cp437"))


def glyph(rows, code):
    pen = TTGlyphPen(None)
    for y, bits in enumerate(rows):
        on = [bool(bits & (0x80 >> x)) for x in range(8)]
        on.append(0xC0 <= code <= 0xDF and bool(bits & 1))
        x = 0
        while x < 9:
            if not on[x]:
                x += 1
                continue
            start = x
            while x < 9 and on[x]:
                x += 1
            top, bottom = (ASCENT - y) * PX, (ASCENT - y - 1) * PX
            # Clockwise, as TrueType wants an outer contour.
            pen.moveTo((start * PX, bottom))
            pen.lineTo((start * PX, top))
            pen.lineTo((x * PX, top))
            pen.lineTo((x * PX, bottom))
            pen.closePath()
    return pen.glyph()


def main():
    data = open(os.path.join(ROOT, "assets", "cp437-8x16.font"), "rb").read()
    assert len(data) == 4096
    names = [".notdef"] + ["cp%02X" % c for c in range(256)]
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    cmap = {}
    for code in range(256):
        glyphs["cp%02X" % code] = glyph(data[code * 16:(code + 1) * 16], code)
        u = unicode_of(code)
        if u is not None:
            cmap[u] = "cp%02X" % code
    fb = FontBuilder(1024, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    # The left side bearing must be the outline's own left edge, or a
    # renderer moves the outline to meet it.
    glyf = fb.font["glyf"]
    metrics = {}
    for n in names:
        g = glyf[n]
        g.recalcBounds(glyf)
        metrics[n] = (9 * PX, g.xMin if g.numberOfContours else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT * PX, descent=-DESCENT * PX, lineGap=0)
    fb.setupNameTable({"familyName": "Leaf437", "styleName": "Regular",
                       "copyright": "Glyphs from the Linux console fonts (public domain)"})
    fb.setupOS2(sTypoAscender=ASCENT * PX, sTypoDescender=-DESCENT * PX, sTypoLineGap=0,
                usWinAscent=ASCENT * PX, usWinDescent=DESCENT * PX, fsSelection=0x40 | 0x80,
                achVendID="LEAF", version=4)
    fb.setupPost(isFixedPitch=1)
    fb.setupHead(unitsPerEm=1024)
    out = os.path.join(ROOT, "assets", "cp437-9x16.ttf")
    fb.save(out)
    print(out, os.path.getsize(out), "bytes")


if __name__ == "__main__":
    sys.exit(main())
