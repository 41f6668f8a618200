"""Archives written by the archive service are read by other LZH programs
(lhasa, unar, 7zz, bsdtar, the jLHA library), and archives written by an
independent writer (jLHA) are read by the service, byte for byte."""
import os
import random
import shutil
import subprocess

import pytest

from archive_kit import ansi_art, flat_fields, man_text

SRC = os.environ.get("LEAF_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("LEAF_BINARY_DIR", os.path.join(SRC, "build"))
JLHA = "/usr/share/java/jlha.jar"
WRITER = os.path.join(SRC, "tests", "interop", "archive", "Writer.java")


def find_tool():
    for p in (os.path.join(BIN, "tests", "lzh_tool"), os.path.join(BIN, "lzh_tool")):
        if os.access(p, os.X_OK):
            return p
    pytest.skip("lzh_tool is not built")


def run(cmd, cwd=None, check=True, timeout=120):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (cmd, r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r


CORPUS = {
    "story.txt": lambda: man_text(300_000),
    "ART.ANS": lambda: ansi_art(50_000),
    "FIELDS.ANS": lambda: flat_fields(40_000),
    "random.bin": lambda: random.Random(1).randbytes(60_000),
    "empty.dat": lambda: b"",
    "one.dat": lambda: b"Z",
    "repeat.txt": lambda: b"=-" * 40_000,
    "levels.dat": lambda: bytes(114 * 3),
}


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    d = tmp_path_factory.mktemp("corpus")
    for name, make in CORPUS.items():
        (d / name).write_bytes(make())
    return d


@pytest.fixture(scope="module")
def our_archive(corpus, tmp_path_factory):
    tool = find_tool()
    arc = tmp_path_factory.mktemp("ours") / "v001i002.mag"
    run([tool, "a", str(arc), str(corpus) + "/"])
    return arc


def members(tool, arc):
    out = run([tool, "l", str(arc)]).stdout.decode()
    return [line.split() for line in out.splitlines()]


def test_our_members_are_sorted_and_methods_chosen(our_archive):
    rows = members(find_tool(), our_archive)
    names = [r[0] for r in rows]
    assert names == ["ART.ANS", "empty.dat", "FIELDS.ANS", "levels.dat", "one.dat", "random.bin", "repeat.txt", "story.txt"]
    methods = {r[0]: r[1] for r in rows}
    assert methods["story.txt"] == "-lh1-"
    assert methods["ART.ANS"] == "-lh1-"
    assert methods["FIELDS.ANS"] == "-lh1-"
    assert methods["random.bin"] == "-lh0-"  # coding would enlarge it
    assert methods["empty.dat"] == "-lh0-"


def test_lhasa_lists_tests_and_extracts(our_archive, corpus, tmp_path):
    listing = run(["lhasa", "v", str(our_archive)]).stdout.decode()
    for name in CORPUS:
        assert name.lower() in listing
    run(["lhasa", "t", str(our_archive)])
    out = tmp_path / "lhasa"
    out.mkdir()
    run(["lhasa", "xqfw=" + str(out), str(our_archive)])
    for name in CORPUS:
        assert (out / name.lower()).read_bytes() == (corpus / name).read_bytes(), name


def test_unar_tests_and_extracts(our_archive, corpus, tmp_path):
    r = run(["lsar", "-t", str(our_archive)])
    assert b"%d passed, 0 failed" % len(CORPUS) in r.stdout + r.stderr
    out = tmp_path / "unar"
    run(["unar", "-q", "-D", "-o", str(out), str(our_archive)])
    for name in CORPUS:
        assert (out / name).read_bytes() == (corpus / name).read_bytes(), name


def test_jlha_extracts(our_archive, corpus, tmp_path):
    # jLHA's reader checks no CRC, so the bytes are compared here.
    if not os.path.exists(JLHA) or not shutil.which("java"):
        pytest.skip("jLHA is not installed")
    out = tmp_path / "out"
    out.mkdir()
    run(["java", "-cp", JLHA, WRITER, "--extract", str(our_archive), str(out)], timeout=180)
    for name in CORPUS:
        assert (out / name).read_bytes() == (corpus / name).read_bytes(), name


def test_7zz_and_bsdtar_list_all_and_extract_stored(our_archive, corpus, tmp_path):
    stored = [r[0] for r in members(find_tool(), our_archive) if r[1] == "-lh0-"]
    listing = run(["7zz", "l", str(our_archive)]).stdout.decode()
    tar_listing = run(["bsdtar", "-tf", str(our_archive)]).stdout.decode().split()
    for name in CORPUS:
        assert name in listing or name.lower() in listing.lower()
        assert name in tar_listing or name.lower() in [t.lower() for t in tar_listing]
    out7 = tmp_path / "7zz"
    run(["7zz", "x", "-y", "-o" + str(out7), str(our_archive)] + stored)
    outt = tmp_path / "bsdtar"
    outt.mkdir()
    run(["bsdtar", "-xf", str(our_archive), "-C", str(outt)] + stored)
    for name in stored:
        assert (out7 / name).read_bytes() == (corpus / name).read_bytes(), name
        assert (outt / name).read_bytes() == (corpus / name).read_bytes(), name


@pytest.mark.parametrize("method", ["-lh1-", "-lh0-"])
def test_we_read_archives_of_an_independent_writer(corpus, tmp_path, method):
    if not os.path.exists(JLHA) or not shutil.which("java"):
        pytest.skip("jLHA is not installed")
    tool = find_tool()
    arc = tmp_path / "jlha.lzh"
    files = [str(corpus / n) for n in CORPUS]
    run(["java", "-cp", JLHA, WRITER, str(arc), method] + files, timeout=180)
    rows = members(tool, arc)
    if method == "-lh1-":
        assert {r[0]: r[1] for r in rows}["story.txt"] == "-lh1-"
    out = tmp_path / "out"
    out.mkdir()
    run([tool, "x", str(arc), str(out)])
    for name in CORPUS:
        assert (out / name).read_bytes() == (corpus / name).read_bytes(), name


def test_a_20_mb_member_goes_both_ways(tmp_path):
    tool = find_tool()
    src = tmp_path / "src"
    src.mkdir()
    big = src / "big.txt"
    big.write_bytes(man_text(20_000_000))
    arc = tmp_path / "big.lzh"
    run([tool, "a", str(arc), str(big)], timeout=300)
    assert members(tool, arc)[0][1] == "-lh1-"
    run(["lhasa", "t", str(arc)], timeout=300)
    out = tmp_path / "out"
    out.mkdir()
    run([tool, "x", str(arc), str(out)], timeout=300)
    assert (out / "big.txt").read_bytes() == big.read_bytes()
