"""ZMODEM receivers that do not play fair, scripted byte by byte against the
whole door (a caller on a socket handed over by DOOR32.SYS): one that asks
for the file's CRC again and again is cut off after a bounded number of
answers, and one that resumes a file it holds in part is logged with the
bytes that went and the offset they started from."""
import re
import struct
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from test_node_release import Door, log_events, mags, to_download  # noqa: E402,F401

ZRINIT, ZRPOS, ZFIN, ZCRC = 1, 9, 8, 13
# ZRINIT's flags: full duplex, overlapped I/O, 32-bit CRC.
RECEIVER_FLAGS = 0x01 | 0x02 | 0x20
ARTICLE_SIZE = 900  # editor.txt of the example magazine


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = (crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def hex_header(kind, p0=0, p1=0, p2=0, p3=0):
    body = bytes([kind, p0, p1, p2, p3])
    return b"**\x18B" + (body + struct.pack(">H", crc16(body))).hex().encode() + b"\r\n\x11"


def position_header(kind, pos):
    return hex_header(kind, *struct.pack("<I", pos))


def binary_header_seen(data, kind):
    """A ZBIN or ZBIN32 header of that kind in what the door sent."""
    return b"\x18A" + bytes([kind]) in data or b"\x18C" + bytes([kind]) in data


ZFILE, ZEOF = 4, 11
CRC_ANSWER = b"**\x18B0d"  # the door's hex ZCRC header
FIN = b"**\x18B08"


def offered_the_article(door):
    """The door's caller, who has chosen the article's ZMODEM download and
    answered as a receiver, once the door has offered the file (ZFILE)."""
    c = door.caller
    to_download(c, b"5")
    c.type(hex_header(ZRINIT, 0, 0, 0, RECEIVER_FLAGS))
    end = time.monotonic() + 20
    while not binary_header_seen(c.seen, ZFILE):
        c._receive(end, "ZFILE")
    return c


def test_receiver_that_keeps_asking_for_the_crc_is_cut_off(mags, tmp_path):
    log = tmp_path / "sysop.log"
    door = Door(mags, tmp_path / "drop", options=["-g" + str(log)])
    try:
        c = offered_the_article(door)
        started = time.monotonic()
        asked = 0
        # Every answer brings the next question, for as long as answers come.
        while b"Upload failed" not in c.seen:
            c.type(hex_header(ZCRC))
            asked += 1
            assert asked < 100, "the door answers without end"
            end = time.monotonic() + 15
            while c.seen.count(CRC_ANSWER) < asked and b"Upload failed" not in c.seen:
                c._receive(end, "a CRC answer")
        took = time.monotonic() - started
        answers = c.seen.count(CRC_ANSWER)
        print("%d CRC questions, %d answers, cut off after %.1f s" % (asked, answers, took))
        c.until(b"Upload failed: Too many errors received during protocol\r\n")
        assert 1 <= answers <= 10
        assert took < 30
        # The line is the caller's again: the article's menu comes back.
        c.until(b"Choose > ", timeout=30)
        what = [e for _, _, e in log_events(log)]
        assert re.fullmatch(r'download Zmodem "editor\.txt" 0 bytes \d+ s: '
                            r'Upload failed: Too many errors received during protocol', what[-1]), what
    finally:
        door.close()


def test_resumed_download_is_logged_from_its_offset(mags, tmp_path):
    log = tmp_path / "sysop.log"
    door = Door(mags, tmp_path / "drop", options=["-g" + str(log)])
    try:
        c = offered_the_article(door)
        # The receiver holds the first 500 bytes already.
        c.seen = b""
        c.type(position_header(ZRPOS, 500))
        end = time.monotonic() + 20
        while not binary_header_seen(c.seen, ZEOF):
            c._receive(end, "ZEOF")
        c.type(hex_header(ZRINIT, 0, 0, 0, RECEIVER_FLAGS))
        c.until(FIN)
        c.type(hex_header(ZFIN))
        c.until(b"OO")
        c.until(b"Upload complete\r\n")
        c.until(b"Choose > ")
        what = [e for _, _, e in log_events(log)]
        assert re.fullmatch(r'download Zmodem "editor\.txt" %d bytes from offset 500 \d+ s: Upload complete'
                            % (ARTICLE_SIZE - 500), what[-1]), what
    finally:
        door.close()
