"""No caller holds a node by taking no output or by typing: a telnet client
that stops reading in the middle of a long article, a terminal held with
Ctrl-S (XOFF) on a pty, and a caller who floods the catalog's prompt with
keys are each let go within their limits (-i1 for the first two, two
minutes for the third), with exit code 0 and the reason in the sysop's log.
The three doors run side by side."""
import os
import sys
import threading
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "fixtures" / "remote"))
import remotekit  # noqa: E402
from test_node_release import MAG_MENU, Door, log_events, long_article  # noqa: E402,F401

ARTICLE_BYTES = 100000  # what the caller takes before it stops


def walk_to_the_article(door):
    door.answer("Quit) : ", "1\r")
    door.answer(MAG_MENU.decode(), "1\r")
    door.answer("Choose > ", "\r")
    # The caller's screen is not drawn for the article: only its bytes are
    # counted, so that the stop comes as soon as they are there.
    end = time.monotonic() + 30
    while len(door.caller.data()) <= ARTICLE_BYTES:
        assert time.monotonic() < end, "the article did not come"
        time.sleep(0.02)


def held(door, how, results, name):
    """Stops taking the article (how), then waits for the door to go;
    results[name] = (exit code, seconds from the stop to the end)."""
    try:
        walk_to_the_article(door)
        how(door)
        stopped = time.monotonic()
        code = door.finish(timeout=200)
        results[name] = (code, time.monotonic() - stopped)
    except BaseException as e:  # reported by the test itself
        results[name] = e


def stop_reading(door):
    door.caller.paused.set()


def send_xoff(door):
    door.caller.send(b"\x13")


def flood(door, results):
    """Types 'x' about 125 times a second at the catalog until the door
    goes; results["flood"] = (exit code, seconds from the door's start)."""
    started = time.monotonic()
    try:
        c = door.caller
        c.until(b"Quit) : ")
        while door.proc.poll() is None:
            try:
                c.type(b"x")
            except OSError:
                break
            time.sleep(0.008)
        code, _, ended = door.finish(timeout=30)
        results["flood"] = (code, ended - started)
    except BaseException as e:
        results["flood"] = e


def test_callers_who_take_no_output_or_keep_typing_are_let_go(long_article, tmp_path):
    logs = {name: tmp_path / (name + ".log") for name in ("tcp", "xoff", "flood")}
    # The telnet door writes its DOOR32.SYS into the magazine's directory:
    # it is started first, the others once it has read it.
    tcp = remotekit.RemoteDoor(str(long_article), "tcp", args=["-i1", "-g" + str(logs["tcp"])])
    doors = [tcp]
    results = {}
    try:
        tcp.wait_caller_prompt("Quit) : ")
        xoff = remotekit.RemoteDoor(str(long_article), "pty", args=["-i1", "-g" + str(logs["xoff"])])
        doors.append(xoff)
        typist = Door(long_article, tmp_path / "drop", minutes=2, node=5, options=["-g" + str(logs["flood"])])
        threads = [threading.Thread(target=held, args=(tcp, stop_reading, results, "tcp")),
                   threading.Thread(target=held, args=(xoff, send_xoff, results, "xoff")),
                   threading.Thread(target=flood, args=(typist, results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=240)
        # Over TCP the kernel's buffers may take the rest of the page and its
        # prompt, so the door can end waiting at the prompt (idle) rather than
        # on the full line; the node is freed within the same minute either way.
        wanted = {"tcp": ("caller not reading", "idle"), "xoff": ("caller not reading",), "flood": ("time",)}
        for name, want in wanted.items():
            r = results.get(name)
            if isinstance(r, BaseException):
                raise r
            code, took = r
            print("%s: the door ended %.1f s after %s" % (name, took, "its start" if name == "flood" else "the stop"))
            assert code == 0, name
            # The idle minute after the stop (the door may have found its
            # line full a little before the caller's reader stopped, on a
            # busy machine), and the ten seconds a send waits on a full
            # line; the two minutes of the typist's time.
            low, high = (115, 140) if name == "flood" else (45, 100)
            assert low <= took <= high, (name, took)
            assert log_events(logs[name])[-1][2] in ["end: " + w for w in want], (name, log_events(logs[name]))
    finally:
        for d in doors:
            d.close()
        if "typist" in locals():
            typist.close()
