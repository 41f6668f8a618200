"""A caller with the real telnet client in tmux (a UTF-8 VT terminal), the
door hosted per connection by systemd-socket-activate as inetd would:
with -cUTF8 the catalog's rule and the introduction's box are the right
characters. Keys are sent so that the session holds whether the line end
of telnet (CR LF) reaches a prompt as one Enter or as Enter and a LF."""
import os
import shutil
import socket
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from tmuxkit import Pane  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LEAFBIND = os.environ.get("LEAFBIND", "")
LEAFDOOR = os.environ.get("LEAFDOOR", "")

pytestmark = pytest.mark.skipif(
    not (LEAFBIND and LEAFDOOR) or not all(shutil.which(p) for p in
                                           ("tmux", "telnet", "systemd-socket-activate")),
    reason="needs the built programs, tmux, telnet and systemd-socket-activate")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


@pytest.fixture
def door_dir(tmp_path):
    door, temp, src = tmp_path / "door", tmp_path / "temp", tmp_path / "src"
    door.mkdir()
    temp.mkdir()
    shutil.copytree(os.path.join(HERE, "fixtures", "charset"), src)
    for d in (door, src):
        (d / "LEAFBIND.CFG").write_bytes(("%s/\r\nNO\r\n" % temp).encode())
    subprocess.run([LEAFBIND, "cm", "charset", str(door)], cwd=src, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=60, check=True)
    return door


@pytest.mark.parametrize("charset", ["-cUTF8", "-cAUTO"])
def test_telnet_in_tmux_shows_the_rules_as_double_lines(door_dir, charset):
    port = free_port()
    host = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd",
                             "-a", LEAFDOOR, "-h0", charset], cwd=door_dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    pane = None
    try:
        # It says so once it listens.
        assert b"Listening on" in host.stderr.readline()
        pane = Pane("telnet 127.0.0.1 %d; sleep 60" % port)
        pane.wait_for("Publications/Magazines currently available")
        screen = pane.text()
        assert "═" * 70 in screen, screen
        assert "Box And Shade (Magazine)" in screen, screen
        assert "Í" not in screen and "\ufffd" not in screen
        pane.keys("1", "Enter")
        pane.wait_for("B O X   A N D   S H A D E")
        screen = pane.text()
        assert "╔" + "═" * 38 + "╗" in screen, screen
        assert "░░░▒▒▒▓▓▓███" in screen and "Café crème, naïve señor" in screen, screen
        # The box begins the screen: the clear took the cursor home.
        assert screen.splitlines()[0].startswith("╔"), screen
        pane.keys("Enter")
        pane.wait_for("Enter article to view")
        pane.keys("q", "Enter")
        pane.wait_for("So long from Box and Shade ┤├")
        pane.keys("Enter")
        pane.wait_for("Publications/Magazines currently available")
        pane.keys("q", "Enter")
        pane.wait_for("Connection closed by foreign host")
    finally:
        if pane:
            pane.close()
        host.terminate()
        host.wait(10)
