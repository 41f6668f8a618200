"""The SSH recipe of examples/hosting (sshd_leafdoor.conf) as shipped, the
program's path, the door's directory and the account put in: OpenSSH's sshd
on a loopback port with a configuration and host key of the test's own,
and the ssh client with a key the test made. In tmux (a pty on the door's
standard I/O) the caller walks the catalog, a magazine's menu and an
article; over "ssh -T" (pipes) and "ssh -tt" (a pty) a ZMODEM download of
the whole magazine reaches rz byte for byte."""
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from test_door_downloads import (Caller, gathered_issue1, leave_from_magazine_menu, to_magazine_download,  # noqa: E402
                                 wait_on_line)
from test_hosting import (CATALOG, HOSTING, LEAFDOOR, Pane, catalog_shown, door_dir, free_port, local,  # noqa: E402,F401
                          need, take_the_walk, wait_listening)

sys.path.insert(0, str(HERE.parents[0] / "interop"))
from linekit import kill  # noqa: E402

SSHD = "/usr/sbin/sshd"
MAG_MENU = b"D=Download magazine,Q=Quit) : "


@pytest.fixture
def sshd(door_dir, tmp_path):
    """sshd on 127.0.0.1 with the shipped Match block for this user; yields
    the ssh command line (without the remote end's options)."""
    if not os.path.exists(SSHD):
        pytest.skip("needs openssh-server")
    need("ssh", "ssh-keygen")
    if os.getuid() != 0:
        pytest.skip("sshd serves other logins only as root")
    here = tmp_path / "ssh"
    here.mkdir()
    for key in ("host", "caller"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(here / key)], check=True)
    shutil.copy(here / "caller.pub", here / "authorized_keys")
    user = pwd.getpwuid(os.getuid()).pw_name
    recipe = local((HOSTING / "sshd_leafdoor.conf").read_text(), door_dir)
    assert re.search(r"^Match User bbs$", recipe, re.M)
    assert re.search(r"^\s+ForceCommand %s .*-cAUTO -h0$" % re.escape(LEAFDOOR), recipe, re.M)
    recipe = recipe.replace("Match User bbs", "Match User " + user)
    port = free_port()
    (here / "sshd_config").write_text(
        "Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\nAuthorizedKeysFile %s\n"
        "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n%s"
        % (port, here / "host", here / "sshd.pid", here / "authorized_keys", recipe))
    os.makedirs("/run/sshd", exist_ok=True)
    host = subprocess.Popen([SSHD, "-D", "-e", "-f", str(here / "sshd_config")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        wait_listening(port, host)
        yield ["ssh", "-i", str(here / "caller"), "-p", str(port), "-o", "StrictHostKeyChecking=no",
               "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "%s@127.0.0.1" % user]
    finally:
        host.terminate()
        host.wait(10)


def test_a_caller_walks_the_door_over_ssh(sshd):
    need("tmux")
    pane = Pane(" ".join(["TERM=xterm-256color", *sshd[:1], "-t", *sshd[1:]]) + "; echo ssh ended $?; sleep 60")
    try:
        catalog_shown(pane)
        take_the_walk(pane)
        pane.wait_for(CATALOG + "q", "ssh ended 0")
    finally:
        pane.close()


# -T: pipes on the door's standard I/O; -tt: a pty there (in raw mode),
# with the client's escape character off so that no byte of the file is
# taken for it.
@pytest.mark.parametrize("line", [["-T"], ["-tt", "-e", "none"]], ids=["pipes", "pty"])
def test_a_zmodem_download_over_ssh_arrives_whole(sshd, tmp_path, line):
    need("rz")
    from test_door_downloads import hand_over
    ours, theirs = socket.socketpair()
    client = subprocess.Popen([sshd[0], *line, *sshd[1:]], stdin=theirs, stdout=theirs, stderr=subprocess.PIPE)
    theirs.close()
    c = Caller(ours)
    rx = None
    try:
        to_magazine_download(c, b"5")
        rx, relay = hand_over(c, ["rz", "-b", "-q", "-y"], tmp_path / "rx")
        end = time.monotonic() + 60
        wait_on_line(relay, end, MAG_MENU)
        relay.stop()
        kill(rx)
        assert b"Upload complete" in relay.captured, bytes(relay.captured[-300:])
        assert (tmp_path / "rx" / "v001i001.txt").read_bytes() == gathered_issue1()
        c.seen = bytes(relay.captured).partition(MAG_MENU)[2]
        leave_from_magazine_menu(c, client)
    finally:
        kill(rx)
        kill(client)
        ours.close()
