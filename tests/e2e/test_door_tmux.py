"""`leafdoor -l` on a real terminal (tmux, 80 x 25), on the example
magazines: the banner, the catalog and an introduction screen drawn with
code page 437 box drawing appear as the right Unicode characters in the
right colours, and the terminal is put back when the door ends."""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from tmuxkit import Pane  # noqa: E402

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
LEAFBIND = os.environ.get("LEAFBIND", "leafbind")
LEAFDOOR = os.environ.get("LEAFDOOR", "leafdoor")

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux missing")


@pytest.fixture
def demo(tmp_path):
    subprocess.run(["bash", str(ROOT / "examples" / "build.sh"), str(tmp_path)], check=True,
                   env=dict(os.environ, LEAFBIND=LEAFBIND), stdout=subprocess.DEVNULL, timeout=120)
    return tmp_path


def test_catalog_and_box_drawing_in_colour(demo):
    status = demo / "status"
    pane = Pane("stty -g > before; %s -l; echo $? > status.tmp; stty -g > after; "
                      "mv status.tmp status; sleep 60" % LEAFDOOR, cwd=demo)
    try:
        pane.wait_for("Publications/Magazines currently available")
        screen = pane.text()
        assert "Leafdoor v1.0" in screen
        assert "Night Owl Gazette (Publication)" in screen
        # The rule under the heading is code page 437 character 205.
        assert "═" * 70 in screen
        coloured = pane.text(colours=True)
        assert "\x1b[" in coloured
        pane.keys("2", "Enter")
        # The introduction: a double-line box (CP437 201, 205, 187, 186, 200,
        # 188) in bright yellow, and shade characters (176-178).
        pane.wait_for("N I G H T   O W L")
        screen = pane.text()
        for ch in "╔═╗║╚╝░▒▓":
            assert ch in screen, ch
        coloured = pane.text(colours=True)
        line = next(l for l in coloured.splitlines() if "╔" in l)
        assert "93m" in line or "1;33m" in line or "33;1m" in line, repr(line)
        pane.keys("Enter")
        pane.wait_for("Articles contained in Night Owl Gazette")
        pane.keys("q", "Enter")
        # Leaving the magazine shows its leaving screen first.
        pane.wait_for("Thanks for reading the Night Owl Gazette")
        pane.keys("Enter")
        pane.wait_for("Publications/Magazines currently available")
        pane.keys("q", "Enter")
        end = time.monotonic() + 15
        while not status.exists() and time.monotonic() < end:
            time.sleep(0.05)
        assert status.read_text().strip() == "0"
        assert (demo / "before").read_text() == (demo / "after").read_text()
    finally:
        pane.close()
