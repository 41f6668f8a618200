"""A real BBS host: ENiGMA-1/2 (../shared/hosts/enigma, installed once under
$HOME/.cache and kept between runs) with the door in its Doors menu in
each of the host's door modes: stdio on a pty with its DOOR32.SYS
(LEAFPTY), socket with the door connecting out to the host (LEAFNET), and
its DOOR.SYS, which always says COM1:, with -s (LEAFSYS). A caller logs in
with Debian's telnet in tmux, walks into a magazine and hangs up; the door
ends at once as a lost carrier and the host takes the node back."""
import fcntl
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from tmuxkit import Pane  # noqa: E402
from test_hosting import CATALOG, MENU, PRESS_ENTER, free_port  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("LEAF_ENIGMA_HOST", ROOT.parent / "shared" / "hosts" / "enigma"))
if not HOST.is_dir():
    HOST = Path("/work/shared/hosts/enigma")
ENIGMA_DIR = Path(os.environ.get("LEAF_ENIGMA_DIR", Path.home() / ".cache" / "enigma-leaf-e2e"))
DOORS = Path(__file__).parent / "fixtures" / "enigma" / "doors.js"
USER, PASSWORD = "leafcaller", "Leaf2026pw!"

pytestmark = pytest.mark.skipif(
    not (remotekit.LEAFBIND and remotekit.LEAFDOOR) or not all(shutil.which(p) for p in ("tmux", "telnet")),
    reason="needs the built programs, tmux and telnet")


def run_setup(*args, env):
    return subprocess.run(["bash", str(HOST / "setup.sh"), *args], env=env, capture_output=True,
                          text=True, timeout=900, stdin=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def enigma(tmp_path_factory):
    """The host up on a free loopback port with the three door entries;
    the door's log file."""
    missing = [p for p in ("node", "npm", "git") if not shutil.which(p)]
    if missing or not (HOST / "setup.sh").exists():
        pytest.skip("ENiGMA host: needs %s and %s" % (", ".join(missing) or "its tools", HOST))
    # One host install serves every run on this machine: a second run (two
    # checkouts testing at once) waits here rather than stopping this one's host.
    ENIGMA_DIR.parent.mkdir(parents=True, exist_ok=True)
    lock = open(str(ENIGMA_DIR) + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    env = dict(os.environ, ENIGMA_DIR=str(ENIGMA_DIR), PORT=str(free_port()))
    installed = (ENIGMA_DIR / "node_modules" / ".leaf-installed").exists()
    if not installed:
        ping = subprocess.run(["npm", "ping"], capture_output=True, timeout=60)
        if ping.returncode != 0:
            pytest.skip("ENiGMA host: the npm registry does not answer (its first set-up needs it)")
    work = tmp_path_factory.mktemp("enigma")
    door_dir = work / "mags"
    subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(door_dir)], check=True,
                   timeout=120, env=dict(os.environ, LEAFBIND=remotekit.LEAFBIND),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    log = work / "leafdoor.log"
    run_setup("stop", env=env)
    door = [remotekit.LEAFDOOR, str(door_dir)]
    if not (ENIGMA_DIR / "config" / "config.hjson").exists():
        # The first run writes the configuration the entries go into.
        r = run_setup(*door, env=env)
        assert r.returncode == 0, r.stdout + r.stderr
        run_setup("stop", env=env)
    subprocess.run(["node", str(DOORS), str(ENIGMA_DIR), remotekit.LEAFDOOR, str(door_dir), str(log)],
                   check=True, capture_output=True, timeout=60)
    r = run_setup(*door, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    try:
        yield int(env["PORT"]), log
    finally:
        run_setup("stop", env=env)
        lock.close()


def log_lines(log):
    return log.read_text(errors="replace").splitlines() if log.exists() else []


def login_to_doors(pane):
    pane.wait_for("lOGIN", timeout=30)
    pane.keys("Enter")
    pane.wait_for("PASSW")
    pane.keys(USER, "Tab", PASSWORD, "Enter")
    # The screens after the login (the oneliners' question among them)
    # each take an Enter.
    end = time.monotonic() + 60
    while "Main Menu" not in pane.text():
        assert time.monotonic() < end, pane.text()
        pane.keys("Enter")
        time.sleep(1.5)
    time.sleep(0.5)
    pane.keys("d", "Enter")
    pane.wait_for("Doors Menu")
    time.sleep(0.5)


@pytest.mark.parametrize("entry", ["LEAFPTY", "LEAFNET", "LEAFSYS"])
def test_caller_under_enigma(enigma, entry):
    port, log = enigma
    pane = Pane("TERM=xterm telnet 127.0.0.1 %d; sleep 60" % port)
    try:
        login_to_doors(pane)
        started = len([l for l in log_lines(log) if ": start: " in l])
        pane.keys(entry, "Enter")
        pane.wait_for(CATALOG, timeout=30)
        assert "═" * 20 in pane.text(), pane.text()  # -cUTF8 through the host's bridge
        pane.keys("2", "Enter")
        pane.wait_for(PRESS_ENTER)
        pane.keys("Enter")
        pane.wait_for("Running Your Board....", MENU)
        lines = log_lines(log)
        starts = [l for l in lines if ": start: " in l]
        assert len(starts) == started + 1, lines
        assert "Leaf Caller" in starts[-1] or entry == "LEAFSYS", starts[-1]
        # The caller hangs up: the door ends as a lost carrier at once.
        hung_up = time.monotonic()
        pane.keys("C-]")
        pane.wait_for("telnet>")
        pane.keys("quit", "Enter")
        while not log_lines(log)[-1].endswith("end: carrier lost"):
            assert time.monotonic() - hung_up < 10, log_lines(log)[-3:]
            time.sleep(0.1)
    finally:
        pane.close()
