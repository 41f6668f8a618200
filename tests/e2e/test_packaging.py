"""Install and packaging: what `cmake --install` and `cpack -G DEB` put on a
sysop's machine, that the installed programs run, and that the manual pages
render without warnings."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("LEAF_BINARY_DIR", ROOT / "build"))

EXPECTED = [
    "bin/leafbind", "bin/leafdoor",
    "share/man/man1/leafbind.1", "share/man/man1/leafdoor.1",
    "share/doc/leafbind/README.md", "share/doc/leafbind/sysop-guide.md",
    "share/doc/leafbind/script-language.md",
    "share/leafbind/examples/build.sh",
    "share/leafbind/examples/issue1/issue1.scr", "share/leafbind/examples/issue2/issue2.scr",
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240, **kw)


def test_install_puts_programs_pages_docs_and_examples(tmp_path):
    prefix = tmp_path / "usr"
    r = run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)])
    assert r.returncode == 0, r.stderr.decode()
    for rel in EXPECTED:
        assert (prefix / rel).is_file(), rel
    assert os.access(prefix / "bin/leafbind", os.X_OK)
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
