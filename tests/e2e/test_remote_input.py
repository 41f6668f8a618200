"""Bad input from a remote caller: random bytes, 10 MB at a prompt, telnet
commands mixed into the keys, a 0 byte. The door must not crash, hang or
grow, and must still answer the next valid key."""
import os
import random
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import ARTICLE_PROMPT, CATALOG_PROMPT, PRESS_ENTER  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")


world = remotekit.world_fixture("input")
make_door = remotekit.make_door


def junk(size, seed, line):
    """Random bytes without CR (each CR would answer the prompt), XON/XOFF
    (the tty's flow control) and, for telnet, with 0xFF doubled as a client
    sends a data byte 0xFF. Starts with a letter so no prefix is a choice."""
    rnd = random.Random(seed)
    data = bytes(b for b in rnd.randbytes(size) if b not in (13, 0x11, 0x13))
    if line != "pty":
        data = data.replace(b"\xff", b"\xff\xff")
    return b"x" + data


def past_introduction_and_out(door, enter="\r", leave="q\r"):
    """From the magazine's introduction: enter passes it to the article
    prompt, leave quits the magazine, and the door ends well."""
    door.caller.send(enter)
    door.wait_caller_prompt(ARTICLE_PROMPT)
    door.caller.send(leave)
    door.answer(PRESS_ENTER, "\r")
    door.answer(CATALOG_PROMPT, "q\r")
    assert door.finish() == 0


def still_answers(door):
    """The junk ends as one wrong answer; the prompt comes back and the next
    valid key works."""
    door.caller.send("\r")
    door.settle(0.2, timeout=60)
    door.wait_caller_prompt(CATALOG_PROMPT, timeout=60)
    door.caller.send("1\r")
    door.wait_caller_prompt(PRESS_ENTER)
    past_introduction_and_out(door)


@pytest.mark.parametrize("line", ["pty", "tcp"])
def test_random_bytes_at_a_prompt(make_door, line):
    door = make_door(line)
    door.wait_caller_prompt(CATALOG_PROMPT)
    for seed in range(4):
        door.caller.send(junk(16384, seed, line))
    still_answers(door)


def test_ten_megabytes_at_a_prompt_keep_memory_flat(make_door):
    door = make_door("tcp")
    door.wait_caller_prompt(CATALOG_PROMPT)
    before = remotekit.rss_kb(door.proc.pid)
    block = junk(1 << 20, 7, "tcp")
    peak = before
    for _ in range(10):
        door.caller.send(block)
        peak = max(peak, remotekit.rss_kb(door.proc.pid))
    # Let the door read its way through what the kernel still holds.
    end = time.time() + 60
    while time.time() < end:
        door.caller.pump()
        peak = max(peak, remotekit.rss_kb(door.proc.pid))
        door.pump(0.1)
        outq = 0
        try:
            import fcntl
            import struct
            import termios
            outq = struct.unpack("i", fcntl.ioctl(door.caller.sock.fileno(), termios.TIOCOUTQ,
                                                  struct.pack("i", 0)))[0]
        except OSError:
            pass
        if outq == 0:
            break
    assert peak - before < 4096, "memory grew from %d kB to %d kB" % (before, peak)
    still_answers(door)


def test_telnet_commands_mixed_into_keys(make_door):
    door = make_door("tcp")
    door.wait_caller_prompt(CATALOG_PROMPT)
    raw_before = len(door.caller.raw)
    # DO ECHO, a NOP, a subnegotiation, CR NUL: the door sees "1" and CR.
    door.caller.send(b"\xff\xfd\x01" + b"1" + b"\xff\xf1" + b"\xff\xfa\x18\x00xterm\xff\xf0"
                     + b"\xff\xfd\x1f" + b"\r\x00")
    door.wait_caller_prompt(PRESS_ENTER)
    answers = bytes(door.caller.raw[raw_before:])
    # The door offered WILL ECHO at the start; the client's DO ECHO is its
    # agreement, which is not answered again (no negotiation loop).
    assert b"\xff\xfb\x01" in bytes(door.caller.raw[:raw_before])
    assert b"\xff\xfb\x01" not in answers
    assert b"\xff\xfc\x1f" in answers  # WONT NAWS
    past_introduction_and_out(door)


@pytest.mark.parametrize("line", ["pty", "tcp"])
def test_zero_bytes_are_ignored(make_door, line):
    door = make_door(line)
    door.wait_caller_prompt(CATALOG_PROMPT)
    door.caller.send(b"\x00\x001\x00\r")
    door.wait_caller_prompt(PRESS_ENTER)
    past_introduction_and_out(door, enter=b"\x00\r", leave=b"q\x00\r")
