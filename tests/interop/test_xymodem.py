"""Our XMODEM, XMODEM-1K and YMODEM senders to lrzsz's receivers on an
undamaged line: every size at the block edges, a 1 MB random file and a
CP437 article arrive byte for byte, the result is "Upload complete" and the
window ends with a full bar and a blank "Bytes remaining:".

XMODEM with 128-byte blocks waits for an ACK per block, so its large file is
64 KB rather than 1 MB to keep the run short."""
import os
import random

import pytest

from xymodem_kit import ARTICLE, assert_complete_window, assert_padded_copy, in_parallel, need, transfer

SIZES = [0, 1, 127, 128, 129, 1023, 1024, 1025]


def payloads(big):
    rng = random.Random(big)
    out = [(n, bytes(rng.randrange(256) for _ in range(n))) for n in SIZES]
    out.append((big, os.urandom(big)))
    out.append(("article", ARTICLE))
    return out


XMODEM_CASES = [
    # key, receiver, block of the padding, large size, kind shown
    ("1", ["rx", "-q", "out.bin"], 128, 1 << 20, "kind=Xmodem"),
    ("1", ["rx", "-c", "-q", "out.bin"], 128, 1 << 20, "kind=XmodemCRC"),
    ("2", ["rx", "-c", "-q", "out.bin"], 1024, 1 << 20, "kind=Xmodem1K"),
]


@pytest.mark.parametrize("key,receiver,block,big,kind", XMODEM_CASES)
def test_xmodem_to_rx(key, receiver, block, big, kind):
    need("rx")
    cases = payloads(big)
    outs = in_parallel([lambda d=d: transfer(key, d, receiver, out_name="out.bin") for _, d in cases])
    for (label, data), out in zip(cases, outs):
        assert out.result == "Upload complete", (label, out.stderr, out.receiver_err)
        assert kind in out.stderr, (label, out.stderr)
        if len(data) == 0:
            # Nothing but the end of file: the receiver keeps an empty file.
            assert out.received in (None, b""), label
        else:
            assert_padded_copy(out.received, data, block)
        assert_complete_window(out, len(data))


def test_ymodem_to_rb():
    need("rb")
    cases = payloads(1 << 20)
    outs = in_parallel([lambda d=d: transfer("3", d, ["rb", "-q", "-y"]) for _, d in cases])
    for (label, data), out in zip(cases, outs):
        assert out.result == "Upload complete", (label, out.stderr, out.receiver_err)
        assert "kind=Ymodem" in out.stderr
        # The header carries the length: the copy is exact.
        assert out.received == data, label
        assert_complete_window(out, len(data))
        assert out.receiver_rc == 0, (label, out.receiver_err)
