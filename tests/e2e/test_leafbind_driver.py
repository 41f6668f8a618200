"""The leafbind program: banner, configuration first, job by the first
argument, the usage screen, exit code 0 every time."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent / "fixtures" / "compiler"))
from leafbind_util import LEAFBIND, Workspace, run_in  # noqa: E402

# The usage screen is kept once, in tests/golden, for this test and the
# driver's unit test; on a pipe it follows the banner line. The jobs added
# since (ck, web) are documented in leafbind(1) and the guide, not here.
GOLDEN = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "tests" / "golden"
USAGE = "Leafbind v1.0\n" + (GOLDEN / "leafbind-usage.txt").read_text()


@pytest.fixture
def ws(tmp_path):
    return Workspace(tmp_path)


@pytest.mark.parametrize("args", [[], ["compile"], ["c"], ["x", "cm"], ["help", "a", "b", "c", "d"]])
def test_usage_screen(ws, args):
    r = ws.run(*args)
    assert r.code == 0
    assert r.out == USAGE
    assert b"\x1b" not in r.raw  # no clearing or colour on a pipe


@pytest.mark.parametrize("job", ["cm", "CM", "Cm", "cM"])
def test_cm_in_any_case(ws, job):
    r = ws.run(job, "nothing")
    assert r.code == 1
    assert r.out == ("Leafbind v1.0\nError (0) : Script not found\nCause : no file nothing.scr in %s (names are "
                     "found in any case; \".scr\" is added unless given)\n\n" % ws.path)


@pytest.mark.parametrize("job", ["cp", "CP", "cP"])
def test_cp_in_any_case(ws, job):
    r = ws.run(job)
    assert r.code == 1
    assert r.out == "Leafbind v1.0\nError (0) : No magazines found to compile\n\n"


def test_configuration_before_arguments(tmp_path):
    for args in ([], ["cm", "x"], ["cp"]):
        r = run_in(tmp_path, *args)
        assert r.code == 1
        assert r.out == 'Leafbind v1.0\nError (0) : File "LEAFBIND.CFG" not found\n\n'
    (tmp_path / "leafbind.cfg").write_bytes(b"tmp\r\nY\r\n")
    (tmp_path / "tmp").mkdir()
    # The described line stays as it was; the cause follows it.
    assert run_in(tmp_path).out == ("Leafbind v1.0\nError (2) : LEAFBIND.CFG error\n"
                                    "Cause : line 2 is \"Y\"; it must be YES or NO alone\n\n")
    (tmp_path / "leafbind.cfg").write_bytes(b"nowhere\r\nYES\r\n")
    assert run_in(tmp_path, "cm", "x").out == (
        "Leafbind v1.0\nError (0) : Directory nowhere/ (3)\n"
        "Cause : %s/nowhere/ does not exist (neither program creates it): No such file or directory\n\n" % tmp_path)


def test_usage_screen_on_a_terminal(ws):
    pexpect = pytest.importorskip("pexpect")
    child = pexpect.spawn(LEAFBIND, [], cwd=str(ws.path), timeout=30)
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    text = child.before
    # The screen is cleared twice (banner, usage) and the usage is bright white.
    assert text.count(b"\x1b[2J") == 2
    assert b"\x1b[97m" in text
    assert b"Usage : LEAFBIND [cm|cp]" in text
