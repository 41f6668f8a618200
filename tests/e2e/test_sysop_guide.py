"""The sysop's guide as a newcomer types it: the shell steps of "A first
magazine" run as written (only /bbs and /usr moved under a scratch
directory, the programs installed there as the Debian package lays them
out), then the door commands of "Running the door locally". The hosting
recipes the guide quotes are the shipped files' own lines."""
import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("LEAF_BINARY_DIR", ROOT / "build"))
GUIDE = (ROOT / "docs" / "sysop-guide.md").read_text()


def section(number):
    start = GUIDE.index("\n## %d. " % number)
    end = GUIDE.index("\n## %d. " % (number + 1))
    return GUIDE[start:end]


def blocks(text, lang):
    """The fenced blocks of the language lang ("" for none)."""
    found, body, keep = [], None, False
    for line in text.splitlines(keepends=True):
        if body is None:
            if line.startswith("```"):
                body, keep = [], line.strip() == "```" + lang
        elif line.strip() == "```":
            if keep:
                found.append("".join(body))
            body = None
        else:
            body.append(line)
    return found


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """/usr as the package installs it, under a scratch root."""
    root = tmp_path_factory.mktemp("guide")
    r = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(root / "usr")],
                       capture_output=True, timeout=240)
    assert r.returncode == 0, r.stderr.decode()
    return root


def scratch(text, root):
    return text.replace("/usr/share/", "%s/usr/share/" % root).replace("/bbs/", "%s/bbs/" % root)


def test_first_magazine_steps_work_as_typed(installed):
    # Every step but the example of a script that is not there.
    steps = [b for b in blocks(section(2), "sh") if "issue3" not in b]
    assert steps and "/usr/share/leafbind/examples" in steps[0]
    script = "set -e\n" + "\n".join(scratch(s, installed) for s in steps)
    env = dict(os.environ, PATH="%s/usr/bin:%s" % (installed, os.environ["PATH"]))
    r = subprocess.run(["bash", "-c", script], cwd=installed, env=env, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120)
    out = r.stdout.decode("cp437") + r.stderr.decode("cp437")
    assert r.returncode == 0, out
    assert "Error (" not in out and out.count("Success.") >= 2, out
    door = installed / "bbs" / "doors" / "mags"
    for name in ("v001i001.mag", "v001i002.mag", "NightOwl.pub"):
        assert (door / name).is_file(), name

    # The door commands of the local section, typed as shown. Without a
    # terminal the local keyboard ends the session at the first key.
    commands = re.findall(r"`(leafdoor -l[^`]*)`", section(4))
    assert any("-fv001i001.mag" in c for c in commands), commands
    for command in commands:
        r = subprocess.run(["bash", "-c", command], cwd=door, env=env, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        out = r.stdout.decode("cp437") + r.stderr.decode("cp437")
        assert r.returncode == 0 and "Leafdoor Error" not in out, (command, out)
        assert "Local keyboard closed" in out, (command, out)


def test_web_edition_steps_work_as_typed(installed):
    env = dict(os.environ, PATH="%s/usr/bin:%s" % (installed, os.environ["PATH"]))
    door = installed / "bbs" / "doors" / "mags"
    steps = []
    if not (door / "NightOwl.pub").is_file():
        steps = [b for b in blocks(section(2), "sh") if "issue3" not in b]
    steps += blocks(section(9), "sh")
    assert any("leafbind web" in b for b in steps)
    script = "set -e\n" + "\n".join(scratch(s, installed) for s in steps)
    r = subprocess.run(["bash", "-c", script], cwd=installed, env=env, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=120)
    out = r.stdout.decode("cp437") + r.stderr.decode("cp437")
    assert r.returncode == 0 and "Error (" not in out, out
    site = installed / "bbs" / "www" / "mags"
    for name in ("index.html", "nightowl-pub/index.html", "v001i001-mag/menu.html",
                 "v001i001-mag/v001i001.txt", "leafbind.css", "cp437-9x16.ttf"):
        assert (site / name).is_file(), name
    # The guide's picture and its names are the site's own.
    assert "images/web-page.png" in section(9)
    assert (ROOT / "docs" / "images" / "web-page.png").is_file()


def shipped_lines(name):
    text = (ROOT / "examples" / "hosting" / name).read_text()
    return {line.strip() for line in text.splitlines()}


@pytest.mark.parametrize("lang,marker,name", [
    ("ini", "# leafdoor.socket", "leafdoor.socket"),
    ("ini", "# leafdoor@.service", "leafdoor@.service"),
    ("", "service leafdoor", "leafdoor.xinetd"),
    ("sh", "exec socat", "socat.sh"),
    ("", "COM1:", "DOOR.SYS"),
    ("", "Sample BBS", "DOOR32.SYS"),
])
def test_recipes_in_the_guide_are_the_shipped_files(lang, marker, name):
    quoted = [b for b in blocks(section(6), lang) if marker in b]
    assert len(quoted) == 1, (marker, quoted)
    lines = [l.strip() for l in quoted[0].splitlines() if l.strip() and l.strip() != marker]
    missing = [l for l in lines if l not in shipped_lines(name)]
    assert not missing, missing
    if name.startswith("DOOR"):
        # The whole file, line for line.
        shipped = (ROOT / "examples" / "hosting" / name).read_text().replace("\r\n", "\n")
        assert quoted[0] == shipped


def test_hosts_lines_are_the_tested_ones():
    """The guide's ENiGMA entries are the ones the ENiGMA test runs (its
    own log option aside), and the Hosts table gives the same lines."""
    doors = (ROOT / "tests" / "e2e" / "fixtures" / "enigma" / "doors.js").read_text()
    hosts = GUIDE[GUIDE.index("### Hosts"):GUIDE.index("\n## 7. ")]
    table = {}
    for name, io, drop, args in re.findall(
            r"(LEAF\w+): \{ io: (\w+), dropFileType: (\w+), cmd: /usr/bin/leafdoor, cwd: /bbs/doors/mags,"
            r"\s+encoding: utf8, args: \[ ([^\]]*) \] \}", hosts):
        table[name] = args.split(", ")
        m = re.search(r"%s: \{ io: '(\w+)', dropFileType: '(\w+)',\s+args: \[([^\]]*)\]" % name, doors)
        assert m, name
        tested = [a.strip().strip("'`") for a in m.group(3).split(",")]
        tested = [a for a in sum(([x] if x != "...common" else ["-cUTF8", "-g${logFile}"]
                                  for x in tested), []) if not a.startswith("-g")]
        assert (io, drop) == m.groups()[:2], name
        assert sorted(tested) == sorted(table[name]), name
    assert set(table) == {"LEAFPTY", "LEAFNET", "LEAFSYS"}
    for name, row in [("LEAFPTY", "handle `-1` or nothing"), ("LEAFSYS", "`COM1:` or `COM0:`"),
                      ("LEAFNET", "waits for its door to connect")]:
        line = re.search(re.escape(row) + r".*\| `leafdoor ([^`]*)` \|", hosts).group(1).split()
        expect = [a.replace("{srvPort}", "PORT").replace("{dropFilePath}", "") for a in table[name]]
        assert sorted(a for a in line if not a.startswith("-d")) == \
            sorted(a for a in expect if not a.startswith("-d")), name
