"""Install and packaging: what `cmake --install` and `cpack -G DEB` put on a
sysop's machine, that the installed programs run, that the manual pages
render without warnings, that lintian finds nothing to say about the
package, and that the package, installed, gives a working door: its
socket unit's service run as the user the package makes, from the
directories it makes, serves a real telnet caller."""
import configparser
import fcntl
import gzip
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("LEAF_BINARY_DIR", ROOT / "build"))

EXPECTED = [
    "bin/leafbind", "bin/leafdoor",
    "share/man/man1/leafbind.1.gz", "share/man/man1/leafdoor.1.gz",
    "share/doc/leafbind/README.md", "share/doc/leafbind/sysop-guide.md",
    "share/doc/leafbind/script-language.md", "share/doc/leafbind/copyright",
    "share/doc/leafbind/changelog.gz", "share/doc/leafbind/images/catalog.png",
    "share/leafbind/examples/build.sh",
    "share/leafbind/examples/issue1/issue1.scr", "share/leafbind/examples/issue2/issue2.scr",
    "share/leafbind/magazines/v001i001.mag", "share/leafbind/magazines/v001i002.mag",
    "share/leafbind/magazines/NightOwl.pub", "share/leafbind/LEAFBIND.CFG",
    "lib/systemd/system/leafdoor.socket", "lib/systemd/system/leafdoor@.service",
    "lib/sysusers.d/leafdoor.conf", "lib/tmpfiles.d/leafdoor.conf",
]


def readme_links(readme):
    """The relative links of a Markdown file (pictures included)."""
    links = re.findall(r"\]\(([^)]+)\)", readme.read_text())
    return [m.split("#")[0] for m in links if "://" not in m and not m.startswith("#")]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240, **kw)


def test_install_puts_programs_pages_docs_and_examples(tmp_path):
    prefix = tmp_path / "usr"
    r = run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)])
    assert r.returncode == 0, r.stderr.decode()
    for rel in EXPECTED:
        assert (prefix / rel).is_file(), rel
    assert os.access(prefix / "bin/leafbind", os.X_OK)
    # The manual pages are compressed and read as before.
    assert gzip.decompress((prefix / "share/man/man1/leafbind.1.gz").read_bytes()) == \
        (ROOT / "docs/man/leafbind.1").read_bytes()
    # Every link of the installed README leads to an installed file.
    readme = prefix / "share/doc/leafbind/README.md"
    links = readme_links(readme)
    assert any(l.endswith(".png") for l in links) and "sysop-guide.md" in links
    for link in links:
        assert (readme.parent / link).resolve().is_file(), link
    # The installed compiler starts, and reports the missing configuration.
    work = tmp_path / "work"
    work.mkdir()
    r = run([str(prefix / "bin/leafbind")], cwd=work, stdin=subprocess.DEVNULL)
    out = r.stdout.decode("latin-1")
    assert r.returncode == 1 and "Leafbind v1.0" in out and 'File "LEAFBIND.CFG" not found' in out
    # The installed examples compile with the installed compiler.
    r = run(["bash", str(prefix / "share/leafbind/examples/build.sh"), str(work / "mags")],
            env=dict(os.environ, LEAFBIND=str(prefix / "bin/leafbind")))
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    assert (work / "mags" / "v001i001.mag").is_file() and (work / "mags" / "NightOwl.pub").is_file()
    # The installed door shows its usage screen.
    r = run([str(prefix / "bin/leafdoor")], cwd=work / "mags", stdin=subprocess.DEVNULL)
    assert r.returncode == 0 and "Usage : LEAFDOOR" in r.stdout.decode("latin-1")


@pytest.mark.skipif(shutil.which("cpack") is None or shutil.which("dpkg-deb") is None,
                    reason="needs cpack and dpkg-deb")
def test_debian_package_holds_the_same_files(tmp_path):
    r = run(["cpack", "-G", "DEB", "-B", str(tmp_path), "--config", str(BUILD / "CPackConfig.cmake")],
            cwd=BUILD)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    debs = list(tmp_path.glob("*.deb"))
    assert len(debs) == 1
    listing = run(["dpkg-deb", "-c", str(debs[0])]).stdout.decode()
    files = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
    for rel in EXPECTED:
        assert "/usr/" + rel in files, rel
    info = run(["dpkg-deb", "-f", str(debs[0]), "Package", "Version"]).stdout.decode()
    assert "leafbind" in info and "1.0" in info
    # Unpacked, the programs run.
    root = tmp_path / "root"
    assert run(["dpkg-deb", "-x", str(debs[0]), str(root)]).returncode == 0
    r = run([str(root / "usr/bin/leafdoor")], cwd=tmp_path, stdin=subprocess.DEVNULL)
    assert 'File "LEAFBIND.CFG" not found' in r.stdout.decode("latin-1")


@pytest.mark.parametrize("page", ["leafbind.1", "leafdoor.1"])
def test_manual_pages_render_without_warnings(page):
    path = ROOT / "docs" / "man" / page
    r = run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", str(path)], env=dict(os.environ, LC_ALL="C.UTF-8"))
    assert r.returncode == 0 and r.stderr.decode() == ""
    assert b"SYNOPSIS" in r.stdout
    r = run(["man", "-l", str(path)], env=dict(os.environ, MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8"))
    assert r.returncode == 0 and r.stderr.decode() == ""


# --- the Debian package: lintian, and the service it installs ---------------

sys.path.insert(0, str(Path(__file__).parent))
import test_hosting as hosting  # noqa: E402  (free ports, the telnet caller's walk)

DOOR_HOME = Path("/var/lib/leafdoor")


def build_deb(out):
    r = run(["cpack", "-G", "DEB", "-B", str(out), "--config", str(BUILD / "CPackConfig.cmake")], cwd=BUILD)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    debs = list(Path(out).glob("*.deb"))
    assert len(debs) == 1
    return debs[0]


@pytest.mark.skipif(shutil.which("lintian") is None or shutil.which("cpack") is None,
                    reason="needs lintian and cpack")
def test_lintian_finds_nothing(tmp_path):
    deb = build_deb(tmp_path)
    # Informational tags too: nothing at all to say.
    r = run(["lintian", "--info", "--display-info", "--tag-display-limit", "0", str(deb)])
    lines = [l for l in r.stdout.decode().splitlines() + r.stderr.decode().splitlines()
             if re.match(r"^[EWIPX]: ", l)]
    assert lines == [], "\n".join(lines)
    # The service is installed, not enabled: no unit is linked into a target.
    listing = run(["dpkg-deb", "-c", str(deb)]).stdout.decode()
    assert "/etc/systemd" not in listing and "sockets.target.wants" not in listing


@pytest.fixture
def installed_package(tmp_path):
    """The .deb installed on this machine, as a sysop would install it, then
    purged again. Needs root; one test at a time holds dpkg here."""
    if os.geteuid() != 0:
        pytest.skip("installing the package needs root")
    if not all(shutil.which(p) for p in ("cpack", "dpkg", "apt-get", "systemd-socket-activate", "setpriv")):
        pytest.skip("needs cpack, dpkg, apt-get, systemd-socket-activate and setpriv")
    with open("/tmp/leafbind-package-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        status = run(["dpkg-query", "-W", "-f=${Status}", "leafbind"]).stdout.decode()
        if "installed" in status and "not-installed" not in status:
            pytest.skip("a leafbind package is installed on this machine already")
        deb = build_deb(tmp_path / "deb")
        r = run(["apt-get", "install", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=300",
                 str(deb)], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
        try:
            yield deb
        finally:
            run(["dpkg", "--purge", "leafbind"])
            shutil.rmtree(DOOR_HOME, ignore_errors=True)


def installed_unit():
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read("/usr/lib/systemd/system/leafdoor@.service")
    return unit["Service"]


def parent_of(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def uids_of(pid):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("Uid:"):
                return {int(x) for x in line.split()[1:]}


def test_installed_package_gives_a_working_door(installed_package, tmp_path):
    # What the package made: the user, the door's directory with its
    # temporary directory, LEAFBIND.CFG and the sample magazines.
    service = installed_unit()
    user = pwd.getpwnam(service["User"])
    assert service["User"] == service["Group"] == "bbs"
    workdir = Path(service["WorkingDirectory"])
    assert workdir == DOOR_HOME
    assert (workdir / "work").is_dir() and (workdir / "work").stat().st_uid == user.pw_uid
    assert (workdir / "LEAFBIND.CFG").read_bytes() == b"/var/lib/leafdoor/work\r\nYES\r\n"
    assert sorted(p.name for p in workdir.glob("*.[mp][au][gb]")) == ["NightOwl.pub", "v001i001.mag",
                                                                      "v001i002.mag"]
    # Installed disabled.
    assert not Path("/etc/systemd/system/sockets.target.wants/leafdoor.socket").exists()
    r = run(["systemd-analyze", "verify", "/usr/lib/systemd/system/leafdoor.socket",
             "/usr/lib/systemd/system/leafdoor@.service"])
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    socket_unit = Path("/usr/lib/systemd/system/leafdoor.socket").read_text()
    assert re.search(r"^Accept=yes$", socket_unit, re.M)

    # The unit's command line as systemd would run it for a caller: in its
    # directory, as its user, with the connection on standard input and
    # output; the caller is Debian's telnet client.
    argv = shlex.split(service["ExecStart"])
    assert argv[0] == "/usr/bin/leafdoor"
    port = hosting.free_port()
    host = subprocess.Popen(["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "--inetd", "-a",
                             "env", "-C", str(workdir), "setpriv", "--reuid", service["User"], "--regid",
                             service["Group"], "--init-groups", *argv])
    pane = None
    try:
        hosting.wait_listening(port, host)
        pane = hosting.Pane("telnet 127.0.0.1 %d; sleep 60" % port)
        pane.wait_for("Night Owl Gazette (Publication)....")
        # The caller's door is the host's child, and runs as bbs.
        doors = [d for d in os.listdir("/proc") if d.isdigit() and parent_of(d) == host.pid]
        assert len(doors) == 1
        assert os.readlink("/proc/%s/exe" % doors[0]) == "/usr/bin/leafdoor"
        assert uids_of(doors[0]) == {user.pw_uid}
        hosting.walk(pane, False)
    finally:
        if pane:
            pane.close()
        host.terminate()
        host.wait(10)
