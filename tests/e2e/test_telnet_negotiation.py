"""Telnet as the caller's client negotiates it, with Debian's telnet in
tmux and the door hosted per connection on standard I/O (as inetd and
systemd host it): the window size (NAWS) gives the page length, line mode
(the client's own echo) is served without a second echo and with its
prompts in place, "Are You There" is answered; and a COMPRESS2 start
nobody agreed to never makes the door inflate a flood."""
import os
import socket
import subprocess
import sys
import time
import zlib

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from tmuxkit import Pane  # noqa: E402
from test_hosting import (CATALOG, MENU, PRESS_ENTER, door_dir, free_port,  # noqa: E402,F401
                          need, telnet_command, wait_listening)

LEAFDOOR = remotekit.LEAFDOOR
CONTINUE = "Continue ([N]o,[Enter]=Yes) ? "
AFTER_ARTICLE = "[ENTER]=Returns to menu,[D]=Download Article > "

pytestmark = pytest.mark.skipif(
    not (remotekit.LEAFBIND and LEAFDOOR) or not all(
        os.path.exists("/usr/bin/" + p) for p in ("tmux", "telnet", "systemd-socket-activate")),
    reason="needs the built programs, tmux, telnet and systemd-socket-activate")


class Hosted:
    """The door per connection on a loopback port, and one telnet caller
    in a tmux pane of the given size."""

    def __init__(self, door_dir, *options, lines=25):
        self.port = free_port()
        self.host = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % self.port,
                                      "--inetd", "-a", LEAFDOOR, *options, "-h0"], cwd=door_dir,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self.port, self.host)
        self.pane = Pane("telnet 127.0.0.1 %d; sleep 60" % self.port, lines=lines)

    def rows(self):
        return self.pane.text().split("\n")

    def close(self):
        self.pane.close()
        self.host.terminate()
        self.host.wait(10)


@pytest.fixture
def hosted(door_dir):
    made = []

    def make(*options, lines=25):
        made.append(Hosted(door_dir, *options, lines=lines))
        return made[-1]
    yield make
    for h in made:
        h.close()


def prompt_row(rows):
    """The row (from 1) of the pager's one prompt."""
    found = [i + 1 for i, r in enumerate(rows) if CONTINUE.rstrip() in r]
    assert len(found) == 1, "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows))
    return found[0]


def to_long_article(pane):
    """The catalog to "A Night in the Life", 90 lines, up to its first
    page's prompt."""
    for keys, shows in [([], [CATALOG]), (["2", "Enter"], [PRESS_ENTER]), (["Enter"], [MENU]),
                        (["2", "Enter"], ["A Night in the Life....", MENU]),
                        (["3", "Enter"], ["Choose > "]), (["Enter"], [CONTINUE])]:
        pane.keys(*keys)
        pane.wait_for(*shows)


ARTICLE = (os.path.join(os.path.dirname(__file__), "..", "..", "examples", "issue1", "text",
                                  "night.txt"))


def assert_page(rows, page):
    """A page of `page` lines from the top of the article: its first
    page-1 lines, then the prompt, all on the screen at once (a terminal
    that does not home on a cleared screen may start it lower)."""
    text = open(ARTICLE, encoding="cp437").read().splitlines()
    prompt = prompt_row(rows) - 1
    shown = [r.rstrip() for r in rows[prompt - (page - 1):prompt]]
    assert prompt - (page - 1) >= 0 and shown == [t.rstrip() for t in text[:page - 1]], \
        "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows))


@pytest.mark.parametrize("lines,page", [(50, 49), (24, 23), (25, 24)])
def test_window_size_gives_the_page_length(hosted, lines, page):
    """The client tells its window size when the door asks: a page is the
    window's height less one line, and nothing of it has scrolled away."""
    h = hosted(lines=lines)
    to_long_article(h.pane)
    assert_page(h.rows(), page)


def test_window_size_by_hand_wins(hosted):
    h = hosted("-z30", lines=50)
    to_long_article(h.pane)
    assert_page(h.rows(), 29)


def test_line_mode_caller(hosted):
    """The stock client's "mode line" (DONT SGA, WILL LINEMODE, DONT ECHO):
    it echoes and sends whole lines, the door echoes nothing more, and
    its prompts are where they would be in character mode: the pager's
    prompt is taken away after the answer."""
    h = hosted()
    h.pane.wait_for(CATALOG)
    telnet_command(h.pane, "mode line", CATALOG)
    time.sleep(0.5)
    h.pane.keys("2", "Enter")
    h.pane.wait_for(PRESS_ENTER)
    assert not any(r.endswith(": 22") for r in h.rows()), h.pane.text()
    h.pane.keys("Enter")
    h.pane.wait_for(MENU)
    h.pane.keys("2", "Enter")
    screen = h.pane.wait_for("Choosing a Modem....", MENU)
    assert MENU + "2\n" not in screen and MENU + "22" not in screen, screen
    h.pane.keys("1", "Enter")
    h.pane.wait_for("Choose > ")
    h.pane.keys("Enter")
    h.pane.wait_for(CONTINUE)
    h.pane.keys("Enter")
    screen = h.pane.wait_for("busy signal.", AFTER_ARTICLE)
    assert "Continue ([N]o" not in screen, screen
    h.pane.keys("Enter")
    h.pane.wait_for("Choosing a Modem....", MENU)


def test_are_you_there(hosted):
    h = hosted()
    h.pane.wait_for(CATALOG)
    telnet_command(h.pane, "send ayt", "[Yes]")
    # The answer leaves the cursor where it was: the next key lands on the
    # prompt as before.
    h.pane.keys("2", "Enter")
    h.pane.wait_for(PRESS_ENTER)


def test_compression_nobody_agreed_to_is_not_started(door_dir):
    """IAC SB COMPRESS2 IAC SE from the caller, then a compressed flood of
    DO ECHO / DONT ECHO that would inflate to 60 MB: the door takes the
    bytes as they are (it inflates nothing), its answers stay small, and
    the next key is taken."""
    lst = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(lst.getsockname())
    server, _ = lst.accept()
    lst.close()
    os.set_inheritable(server.fileno(), True)
    door = subprocess.Popen([LEAFDOOR, "-h%d" % server.fileno()], cwd=door_dir,
                            pass_fds=(server.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server.close()
    caller = remotekit.Caller(sock=client, telnet=True)
    try:
        end = time.monotonic() + 20
        while CATALOG.rstrip().encode() not in caller.data():
            assert time.monotonic() < end and door.poll() is None
            time.sleep(0.05)
        before = len(caller.raw)
        flood = zlib.compress(bytes([255, 253, 1, 255, 254, 1]) * 10_000_000, 9)
        client.sendall(bytes([255, 250, 86, 255, 240]) + flood)
        time.sleep(3)
        answered = len(caller.raw) - before
        assert answered < 2_000_000, "%d bytes came back" % answered
        assert door.poll() is None
    finally:
        if door.poll() is None:
            door.kill()
        door.wait()
        caller.hangup()
