"""The door's local console on a real terminal (tmux, 80 x 25).

console_demo opens the console in terminal mode, shows the banner and an
ANSI screen with box drawing, then logs the keys it reads. We check what
the terminal shows (characters and SGR colours from capture-pane -e), how
terminal keys arrive as PC keys, and that the terminal modes are put back
after a normal return, an exception, exit() and SIGTERM.
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

BIN = pathlib.Path(os.environ.get("LEAF_BINARY_DIR", "build")) / "console_demo"
BOX = pathlib.Path(os.environ.get("LEAF_SOURCE_DIR", ".")) / "tests/e2e/fixtures/ansi/box.ans"

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux missing")


def wait_for(pred, timeout=10.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Session:
    def __init__(self, tmp_path, screen=BOX):
        self.dir = tmp_path
        self.sock = f"leafansi{os.getpid()}_{id(self)}"
        self.log = tmp_path / "keys.log"
        script = (
            f"stty -g > {tmp_path}/before; "
            f"{BIN} {screen} {self.log}; st=$?; "
            f"stty -g > {tmp_path}/after; echo $st > {tmp_path}/status.tmp; "
            f"mv {tmp_path}/status.tmp {tmp_path}/status; sleep 60"
        )
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", script)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=20).stdout

    def close(self):
        self.tmux("kill-server")

    def log_lines(self):
        return self.log.read_text().split() if self.log.exists() else []

    def ready_pid(self):
        text = self.log.read_text() if self.log.exists() else ""
        m = re.match(r"ready (\d+)", text)
        return int(m.group(1)) if m else None

    def wait_ready(self):
        return wait_for(self.ready_pid, what="console_demo to start")

    def keys(self, *names):
        self.tmux("send-keys", "-t", "0", *names)

    def finished(self):
        status = self.dir / "status"
        return wait_for(lambda: status.exists() and status.read_text().strip(), what="console_demo to end")

    def restored(self):
        return (self.dir / "before").read_text() == (self.dir / "after").read_text()

    def pane_tty_modes(self):
        tty = self.tmux("display-message", "-p", "-t", "0", "#{pane_tty}").strip()
        return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True).stdout


@pytest.fixture
def session(tmp_path):
    s = Session(tmp_path)
    yield s
    s.close()


def parse_capture(text):
    """capture-pane -p -e output as rows of (char, fg, bg, bold, blink, reverse)."""
    rows = []
    fg, bg, bold, blink, rev = 39, 49, False, False, False
    for line in text.split("\n"):
        row = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
                if m:
                    params = [int(p) if p else 0 for p in m.group(1).split(";")]
                    for p in params:
                        if p == 0:
                            fg, bg, bold, blink, rev = 39, 49, False, False, False
                        elif p == 1:
                            bold = True
                        elif p == 5:
                            blink = True
                        elif p == 7:
                            rev = True
                        elif p == 22:
                            bold = False
                        elif 30 <= p <= 39 or 90 <= p <= 97:
                            fg = p
                        elif 40 <= p <= 49:
                            bg = p
                    i += m.end()
                    continue
                m = re.match(r"\x1b\[[0-9;]*[A-Za-z]|\x1b.", line[i:])
                i += m.end() if m else 1
                continue
            row.append((line[i], fg, bg, bold, blink, rev))
            i += 1
        rows.append(row)
    return rows


def cell(rows, r, c):
    return rows[r - 1][c - 1]


def test_banner_and_box_drawing_in_the_right_colours(session):
    session.wait_ready()
    wait_for(lambda: "progress" in session.tmux("capture-pane", "-p", "-t", "0"), what="the screen")
    plain = session.tmux("capture-pane", "-p", "-t", "0").split("\n")
    assert plain[0].startswith("Leafdoor v1.0")
    assert plain[1] == "\u250c" + "\u2500" * 20 + "\u2510"
    assert plain[2].startswith("\u2502 File Transfer")
    assert plain[3].startswith("\u2502 \u2591\u2592\u2593\u2588 progress")
    assert plain[4] == "\u2514" + "\u2500" * 20 + "\u2518"
    rows = parse_capture(session.tmux("capture-pane", "-p", "-e", "-t", "0"))
    # Bright white on blue frame (bright as 97), bright yellow title.
    for r, c, ch in [(2, 1, "\u250c"), (2, 22, "\u2510"), (5, 1, "\u2514"), (3, 22, "\u2502")]:
        got = cell(rows, r, c)
        assert got[0] == ch and got[1] == 97 and got[2] == 44, (r, c, got)
    assert cell(rows, 3, 3)[:3] == ("F", 93, 44)
    assert cell(rows, 4, 3)[:3] == ("\u2591", 32, 44)
    # Light grey on black banner, blinking red, reverse as swapped colours.
    assert cell(rows, 1, 1)[:3] == ("L", 37, 40)
    blink = cell(rows, 6, 1)
    assert blink[0] == "b" and blink[1] == 31 and blink[4]
    rev = cell(rows, 6, 14)
    assert rev[0] == "r" and rev[1] == 30 and rev[2] == 47
    # Raw mode while running; put back after a normal return.
    assert session.pane_tty_modes() != (session.dir / "before").read_text()
    session.keys("q")
    assert session.finished() == "0"
    assert session.restored()
    assert session.log_lines()[-1] == "done"


def test_terminal_keys_become_pc_keys(session):
    session.wait_ready()
    for name in ["Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC",
                 "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"]:
        session.keys(name)
    session.keys("a", "BSpace", "Enter")
    time.sleep(0.2)
    session.keys("Escape")
    time.sleep(0.3)
    session.keys("q")
    session.finished()
    got = [int(x) for x in session.log_lines()[2:-1]]
    scans = [72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68]
    want = [v for s in scans for v in (0, s)] + [ord("a"), 8, 13, 27, ord("q")]
    assert got == want


def test_output_after_start_is_painted(session):
    session.wait_ready()
    session.keys("w")
    wait_for(lambda: "key seen" in session.tmux("capture-pane", "-p", "-t", "0"), what="new output")
    rows = parse_capture(session.tmux("capture-pane", "-p", "-e", "-t", "0"))
    assert cell(rows, 7, 1)[:2] == ("k", 92)
    session.keys("q")
    session.finished()


@pytest.mark.parametrize("key,status,last", [("x", "2", "caught"), ("e", "3", "101")])
def test_restored_after_an_exception_and_after_exit(session, key, status, last):
    session.wait_ready()
    session.keys(key)
    assert session.finished() == status
    assert session.restored()
    assert session.log_lines()[-1] == last


def test_restored_after_sigterm(session):
    pid = session.wait_ready()
    assert session.pane_tty_modes() != (session.dir / "before").read_text()
    os.kill(pid, signal.SIGTERM)
    assert session.finished() == str(128 + signal.SIGTERM)
    assert session.restored()
    # The shell's prompt line starts on a fresh line below the screen text.
    assert "progress" in session.tmux("capture-pane", "-p", "-t", "0")
