"""The README's screen pictures are made by tools/snapshots.sh from the
current door and example magazines (and, for the web edition's page, by
headless chromium), and match what they make today."""
import os
import re
import subprocess
from pathlib import Path

from PIL import Image, ImageChops

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = os.environ.get("LEAF_BINARY_DIR", str(ROOT / "build"))
IMAGES = ROOT / "docs" / "images"


def test_readme_shows_every_picture_and_every_picture_exists():
    readme = (ROOT / "README.md").read_text()
    shown = set(re.findall(r"docs/images/([\w-]+\.png)", readme))
    made = {p.name for p in IMAGES.glob("*.png")}
    assert shown and shown == made


def test_pictures_match_the_current_screens(tmp_path):
    env = dict(os.environ, BUILD_DIR=BUILD, LEAFBIND=os.path.join(BUILD, "leafbind"))
    subprocess.run(["bash", str(ROOT / "tools" / "snapshots.sh"), str(tmp_path)], env=env, check=True,
                   timeout=120, stdout=subprocess.DEVNULL)
    made = sorted(p.name for p in tmp_path.glob("*.png"))
    assert made == sorted(p.name for p in IMAGES.glob("*.png"))
    for name in made:
        new = Image.open(tmp_path / name).convert("RGB")
        old = Image.open(IMAGES / name).convert("RGB")
        # The web edition's page holds the screen and the choices below it.
        assert new.size == old.size and new.size[0] == 720, name
        assert new.size[1] == 400 or name.startswith("web-"), name
        assert ImageChops.difference(new, old).getbbox() is None, (
            name + " differs from the committed picture: run tools/snapshots.sh")
