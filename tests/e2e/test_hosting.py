"""The hosting recipes of examples/hosting, run as shipped (only the
program's path, the door's directory, the port and a loopback address put
in), with a caller on Debian's real telnet client in tmux: a systemd
socket and service pair (its command line under systemd-socket-activate,
and the units checked by systemd-analyze), xinetd in the foreground, the
socat line, a BBS that hands the door its telnet socket through the
shipped DOOR32.SYS, and hosts that write -1 or nothing there for a door
on standard input and output. Each caller walks the catalog, a magazine, a
sub-menu, an article's menu and an article, back out and quits; every
choice takes on the first try and the client is in character mode with the
door's echo alone. The shipped DOOR.SYS serves a caller on a device path."""
import configparser
import os
import pty
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from tmuxkit import Pane  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HOSTING = ROOT / "examples" / "hosting"
LEAFBIND = remotekit.LEAFBIND
LEAFDOOR = remotekit.LEAFDOOR
# Where the recipes expect the program and the door.
SHIPPED_PROGRAM = "/usr/bin/leafdoor"
SHIPPED_DIR = "/bbs/doors/mags"

pytestmark = pytest.mark.skipif(
    not (LEAFBIND and LEAFDOOR) or not all(shutil.which(p) for p in ("tmux", "telnet")),
    reason="needs the built programs, tmux and telnet")


def need(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        pytest.skip("needs " + ", ".join(missing))


@pytest.fixture(scope="module")
def door_dir(tmp_path_factory):
    """The example magazines and their publication, as examples/build.sh
    makes them."""
    out = tmp_path_factory.mktemp("hosted") / "mags"
    subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(out)], check=True,
                   timeout=120, env=dict(os.environ, LEAFBIND=LEAFBIND),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port (read from /proc, so that
    no probe connection starts a door)."""
    want = ":%04X" % port
    with open("/proc/net/tcp") as f:
        return any(row.split()[1].endswith(want) and row.split()[3] == "0A"
                   for row in f.readlines()[1:])


def wait_listening(port, host, timeout=15):
    end = time.monotonic() + timeout
    while not listening(port):
        assert host.poll() is None, "the host ended: %s" % host.communicate()[0]
        assert time.monotonic() < end, "nothing listens on port %d" % port
        time.sleep(0.05)


def local(text, door):
    """A shipped line with this machine's program and door directory."""
    return text.replace(SHIPPED_PROGRAM, LEAFDOOR).replace(SHIPPED_DIR, str(door))


def service_command():
    """The door's command line and directory from leafdoor@.service."""
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(HOSTING / "leafdoor@.service")
    service = unit["Service"]
    assert service["StandardInput"] == "socket" and service["StandardOutput"] == "socket"
    return shlex.split(service["ExecStart"]), service["WorkingDirectory"]


def test_systemd_units_verify(tmp_path):
    """systemd-analyze (no running systemd needed) finds nothing to say
    about the pair, once the program is where the service names it."""
    need("systemd-analyze")
    for name in ("leafdoor.socket", "leafdoor@.service"):
        (tmp_path / name).write_text(local((HOSTING / name).read_text(), tmp_path))
    r = subprocess.run(["systemd-analyze", "verify", "leafdoor.socket", "leafdoor@.service"],
                       cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0 and not (r.stdout + r.stderr).strip(), r.stdout + r.stderr
    socket_unit = (HOSTING / "leafdoor.socket").read_text()
    assert re.search(r"^Accept=yes$", socket_unit, re.M)
    argv, workdir = service_command()
    assert argv[0] == SHIPPED_PROGRAM and workdir == SHIPPED_DIR
    assert "-h0" in argv


def start_systemd(door, port, tmp):
    need("systemd-socket-activate")
    argv, workdir = service_command()
    argv = [local(a, door) for a in argv]
    return subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd",
                             "-a", *argv], cwd=local(workdir, door))


def start_xinetd(door, port, tmp):
    need("xinetd")
    text = local((HOSTING / "leafdoor.xinetd").read_text(), door)
    assert re.search(r"^\s*server\s*=\s*%s$" % re.escape(LEAFDOOR), text, re.M)
    assert re.search(r"^\s*server_args\s*=\s*-w%s " % re.escape(str(door)), text, re.M)
    text = re.sub(r"(?m)^(\s*port\s*=\s*)2323$", r"\g<1>%d" % port, text)
    text = re.sub(r"(?m)^(\s*user\s*=\s*)bbs$", r"\g<1>" + pwd.getpwuid(os.getuid()).pw_name, text)
    text = text.replace("{", "{\n    bind        = 127.0.0.1", 1)
    conf = tmp / "xinetd.conf"
    conf.write_text(text)
    # From anywhere: the service's -w takes the door to its directory.
    return subprocess.Popen(["xinetd", "-f", str(conf), "-dontfork", "-pidfile",
                             str(tmp / "xinetd.pid")], cwd="/")


def start_socat(door, port, tmp):
    need("socat")
    text = local((HOSTING / "socat.sh").read_text(), door)
    assert "TCP-LISTEN:2323," in text
    script = tmp / "socat.sh"
    script.write_text(text.replace("TCP-LISTEN:2323,", "TCP-LISTEN:%d,bind=127.0.0.1," % port))
    return subprocess.Popen(["sh", str(script)], cwd="/")


class Bbs:
    """A board that accepts a telnet caller itself and runs the door for
    it with the connection on descriptor 5, named by the shipped DOOR32.SYS
    (and the door's command line in the guide: options, then -d)."""

    def __init__(self, door, tmp):
        # Its own port, held from the start.
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(20)
        self.port = self.listener.getsockname()[1]
        node = tmp / "node1"
        node.mkdir()
        shutil.copy(HOSTING / "DOOR32.SYS", node / "door32.sys")
        self.argv = [LEAFDOOR, "-cAUTO", "-d%s" % (node / "door32.sys")]
        self.door = door
        self.proc = None

    def serve_one(self):
        conn, _ = self.listener.accept()
        self.listener.close()
        with conn:
            # Descriptor 5 in the door only (this process may use its own);
            # the door inherits nothing else, as Python opens every
            # descriptor not inheritable.
            self.proc = subprocess.Popen(self.argv, cwd=self.door, close_fds=False,
                                         preexec_fn=lambda: os.dup2(conn.fileno(), 5),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def terminate(self):
        if self.proc:
            self.proc.terminate()

    def wait(self, timeout):
        return self.proc.wait(timeout) if self.proc else 0


def start_door32(door, port, tmp):
    return Bbs(door, tmp)


def door32_on_standard_io(handle):
    """A host that runs its doors per connection on standard input and
    output and writes handle (-1, or nothing) on the shipped DOOR32.SYS's
    line 2."""
    def start(door, port, tmp):
        need("systemd-socket-activate")
        lines = (HOSTING / "DOOR32.SYS").read_bytes().split(b"\r\n")
        lines[1] = handle
        (tmp / "door32.sys").write_bytes(b"\r\n".join(lines))
        return subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd",
                                 "-a", LEAFDOOR, "-cAUTO", "-d%s" % (tmp / "door32.sys")], cwd=door)
    return start


CATALOG = "Enter magazine or publication to view (1-3,Q=Quit) : "
MENU = "Enter article to view (1-3,D=Download magazine,Q=Quit) : "
PRESS_ENTER = "Press [ENTER] To Continue..."
RULE = "═" * 70  # the catalog's rule: -cAUTO found a UTF-8 terminal

# The walk: keys typed, then what the screen must show. Each answer is
# taken at once; a second Enter (the LF of CR LF) taken as a key would
# have made the next choice redraw its menu.
WALK = [
    (["2", "Enter"], ["N I G H T   O W L   G A Z E T T E", PRESS_ENTER]),
    (["Enter"], ["From the Editor....", "Running Your Board....", MENU]),
    (["2", "Enter"], ["Choosing a Modem....", "A Night in the Life....", MENU]),
    (["1", "Enter"], ["Choose > "]),
    (["i", "Enter"], ["Author         : Dale Hendricks", "Press [ENTER] to continue ..."]),
    (["Enter"], ["Choose > "]),
    (["Enter"], ["CHOOSING A MODEM", "by Dale Hendricks", "Continue ([N]o,[Enter]=Yes) ? "]),
    (["Enter"], ["busy signal.", "[ENTER]=Returns to menu,[D]=Download Article > "]),
    (["Enter"], ["Choosing a Modem....", MENU]),
    (["q", "Enter"], ["From the Editor....", MENU]),
    (["q", "Enter"], ["Thanks for reading the Night Owl Gazette", PRESS_ENTER]),
    (["Enter"], ["Night Owl Gazette (Publication)....", CATALOG]),
]


def telnet_command(pane, command, answer):
    """A command of the client's own (after its escape key): it answers,
    then goes back to the session by itself, sending nothing."""
    prompts = pane.text().count("telnet>")
    pane.keys("C-]")
    end = time.monotonic() + 20
    while pane.text().count("telnet>") == prompts:
        assert time.monotonic() < end, pane.text()
        time.sleep(0.05)
    pane.keys(command, "Enter")
    return pane.wait_for(answer)


def catalog_shown(pane):
    """Waits for the catalog as a UTF-8 terminal shows it: the rule drawn,
    no character the terminal could not decode."""
    screen = pane.wait_for(RULE, "Night Owl Gazette (Publication)....", CATALOG)
    assert "\ufffd" not in screen, screen
    return screen


def take_the_walk(pane):
    """Types WALK's keys, each answered as it says, then quits at the
    catalog."""
    for keys, shows in WALK:
        pane.keys(*keys)
        pane.wait_for(*shows)
    pane.keys("q", "Enter")


def walk(pane, crlf):
    catalog_shown(pane)
    # The door's offers put the client in character mode with remote echo.
    status = telnet_command(pane, "status", "Escape character is")
    assert "Operating in single character mode" in status, status
    assert "Remote character echo" in status, status
    if crlf:
        # Enter as CR LF rather than the client's CR NUL.
        telnet_command(pane, "toggle crlf", "Will send carriage returns as telnet <CR><LF>.")
    take_the_walk(pane)
    # One echo of the key, the line ended, then the door hangs up: the
    # client's own words start a line of their own.
    screen = pane.wait_for("Connection closed by foreign host.")
    lines = screen.splitlines()
    at = lines.index("Connection closed by foreign host.")
    assert lines[at - 1] == CATALOG + "q", screen


# Each host once, and the systemd one with both Enters of the client.
HOSTS = [(start_systemd, False), (start_systemd, True), (start_xinetd, True),
         (start_socat, False), (start_door32, True), (door32_on_standard_io(b"-1"), False),
         (door32_on_standard_io(b""), True)]


@pytest.mark.parametrize("start,crlf", HOSTS, ids=["systemd-crnul", "systemd-crlf", "xinetd-crlf",
                                                    "socat-crnul", "door32-crlf",
                                                    "door32-stdio-minus1-crnul",
                                                    "door32-stdio-empty-crlf"])
def test_telnet_caller_walks_the_hosted_door(door_dir, tmp_path, start, crlf):
    port = free_port()
    host = start(door_dir, port, tmp_path)
    pane = None
    try:
        if isinstance(host, Bbs):
            pane = Pane("telnet 127.0.0.1 %d; sleep 60" % host.port)
            host.serve_one()
        else:
            wait_listening(port, host)
            pane = Pane("telnet 127.0.0.1 %d; sleep 60" % port)
        walk(pane, crlf)
        if isinstance(host, Bbs):
            assert host.wait(20) == 0
    finally:
        if pane:
            pane.close()
        host.terminate()
        host.wait(10)


def test_door_sys_names_a_device(door_dir, tmp_path):
    """The shipped DOOR.SYS with a device path on line 1 (here a pty, as a
    USB serial adapter would be): the caller there gets the colour catalog
    (GR) and the door ends when the caller quits."""
    master, slave = pty.openpty()
    path = os.ttyname(slave)  # held open: a pty without a slave reads as hung up
    lines = (HOSTING / "DOOR.SYS").read_bytes().split(b"\r\n")
    assert lines[0] == b"COM1:"
    lines[0] = path.encode()
    dropfile = tmp_path / "DOOR.SYS"
    dropfile.write_bytes(b"\r\n".join(lines))
    door = subprocess.Popen([LEAFDOOR, "-d%s" % dropfile], cwd=door_dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    caller = remotekit.Caller(fd=master)
    try:
        end = time.monotonic() + 20
        while b"(1-3,Q=Quit) : " not in caller.data():
            assert time.monotonic() < end and door.poll() is None, caller.data()[-300:]
            time.sleep(0.05)
        assert caller.data().startswith(remotekit.CLEAR_COLOUR)
        caller.send(b"q\r")
        assert door.wait(20) == 0
    finally:
        if door.poll() is None:
            door.kill()
        caller.hangup()
        os.close(slave)
