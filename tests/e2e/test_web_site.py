"""leafbind web: the example publication's site in Debian's headless
chromium (every page loads cleanly, every link resolves, every screen is
the door's own local screen as leafshot pictures it), a hostile archive,
and the destinations that are refused."""
import collections
import io
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

import pytest
from PIL import Image, ImageChops

HERE = Path(__file__).parent
sys.path.insert(0, str(HERE / "fixtures" / "web"))
sys.path.insert(0, str(HERE / "fixtures" / "browser"))
from chromekit import Chrome  # noqa: E402
import doorkit  # noqa: E402

LEAFBIND = os.environ.get("LEAFBIND", "")
SOURCE = Path(os.environ.get("LEAF_SOURCE_DIR", HERE.parent.parent))
BINARY = Path(os.environ.get("LEAF_BINARY_DIR", SOURCE / "build"))
LEAFSHOT = BINARY / "leafshot"
CELL_W, CELL_H = 9, 16
LINES_PER_PAGE = 24  # the door's default: a text's first page is 23 rows
# Pixels (any channel off by more than 32) that may differ from the door's
# picture, as a share of the compared area.
TOLERANCE = 0.001

# What a caller types for each choice the screen offers.
KEYS = [
    (re.compile(r"\[\s*(\d+)\]$"), lambda m: m.group(1) + "\r"),
    (re.compile(r"^Q=Quit$"), lambda m: "q\r"),
    (re.compile(r"^\[ENTER\] to view article$"), lambda m: "\r"),
    (re.compile(r"^\[I\] to view information on article$"), lambda m: "i\r"),
    (re.compile(r"^Press \[ENTER\] To Continue\.\.\.$"), lambda m: "\r"),
    (re.compile(r"^Press \[ENTER\] to continue \.\.\.$"), lambda m: "\r"),
    (re.compile(r"^\[ENTER\]=Returns to menu$"), lambda m: "\r"),
    # The same choices in the list below the screen.
    (re.compile(r"^(\d+)\. "), lambda m: m.group(1) + "\r"),
    (re.compile(r"^Quit"), lambda m: "q\r"),
    (re.compile(r"^Continue"), lambda m: "\r"),
    (re.compile(r"^Read the article$"), lambda m: "\r"),
    (re.compile(r"^Information on the article$"), lambda m: "i\r"),
]

LINKS_JS = ("[...document.querySelectorAll('a')].map(a => ({href: a.href, text: a.textContent,"
            " screen: !!a.closest('pre'), download: a.hasAttribute('download')}))")


def run(cwd, *args):
    r = subprocess.run([LEAFBIND, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    return r.returncode, r.stdout.decode("cp437", "replace")


def key_for(text):
    for pattern, keys in KEYS:
        m = pattern.search(text)
        if m:
            return keys(m)
    return None


def local_file(url):
    assert url.startswith("file://"), url
    return Path(urllib.parse.unquote(urllib.parse.urlsplit(url).path))


@pytest.fixture(scope="module")
def chrome():
    c = Chrome()
    yield c
    c.close()


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("web")
    demo = tmp / "demo"
    subprocess.run(["bash", str(SOURCE / "examples" / "build.sh"), str(demo)], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, LEAFBIND=LEAFBIND))
    code, out = run(demo, "WeB", ".", str(tmp / "site"))
    assert code == 0, out
    assert "Web site written to" in out
    return demo, tmp / "site"


def walk(chrome, site):
    """Every page reached from index.html through its links: page ->
    (keys from the catalog, links); the keys follow the choices on the
    screens only, as a caller types them."""
    index = (site / "index.html").resolve()
    pages = {index: ""}
    found = {}
    queue = collections.deque([index])
    while queue:
        page = queue.popleft()
        problems = chrome.load(page.as_uri())
        assert problems == [], (page, problems)
        assert chrome.evaluate("document.fonts.check('16px Leaf437')"), page
        links = chrome.evaluate(LINKS_JS)
        found[page] = links
        for link in links:
            target = local_file(link["href"]).resolve()
            assert target.is_file(), (page, link)
            assert site.resolve() in target.parents, (page, link)
            if link["download"] or target.suffix != ".html":
                continue
            if target not in pages:
                keys = key_for(link["text"])
                if keys is None:
                    continue  # a way the door does not offer (back from an article's menu)
                pages[target] = pages[page] + keys
                queue.append(target)
    # Links offered only below the screen still lead to pages seen above.
    for page, links in found.items():
        for link in links:
            target = local_file(link["href"]).resolve()
            if target.suffix == ".html":
                assert target in pages, (page, link)
    return pages, found


@pytest.fixture(scope="module")
def walked(chrome, example):
    return walk(chrome, example[1])


def test_every_page_loads_cleanly_and_every_link_resolves(example, walked):
    demo, site = example
    pages, found = walked
    every = {p.resolve() for p in site.rglob("*.html")}
    assert every == set(pages), sorted(str(p) for p in every ^ set(pages))
    # The catalog, the publication, its two issues and the two magazines
    # again on their own: six menus of issue 1's shape or issue 2's.
    assert len([p for p in pages if p.name == "menu.html"]) == 4
    for name in ("leafbind.css", "cp437-9x16.ttf"):
        assert (site / name).is_file()


def test_downloads_are_the_bytes_a_caller_gets(example, walked):
    demo, site = example
    pages, found = walked
    issue1 = SOURCE / "examples" / "issue1"
    mag = site / "v001i001-mag"
    # An article's download is its file as the magazine holds it.
    assert (mag / "modems.txt").read_bytes() == (issue1 / "text" / "modems.txt").read_bytes()
    assert (mag / "editor.txt").read_bytes() == (issue1 / "editor.txt").read_bytes()
    # The whole magazine: plain introduction, every article, plain leaving
    # screen, each followed by CR LF.
    whole = (mag / "v001i001.txt").read_bytes()
    assert whole.startswith((issue1 / "intro.asc").read_bytes().split(b"\x1a")[0] + b"\r\n")
    assert whole.endswith((issue1 / "bye.asc").read_bytes().split(b"\x1a")[0] + b"\r\n")
    for article in (issue1 / "text").iterdir():
        assert article.read_bytes().split(b"\x1a")[0] + b"\r\n" in whole, article
    # The publication's copy of the issue offers the same files.
    assert (site / "nightowl-pub" / "v001i001-mag" / "v001i001.txt").read_bytes() == whole
    downloads = [l for links in found.values() for l in links if l["download"]]
    assert {local_file(l["href"]).name for l in downloads} >= {"v001i001.txt", "modems.txt"}


def compared(web, door, rows):
    """The share of differing pixels over the rows both pictures show."""
    height = rows * CELL_H
    a = web.convert("RGB").crop((0, 0, 80 * CELL_W, height))
    b = door.convert("RGB").crop((0, 0, 80 * CELL_W, height))
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 32 else 0)
    return sum(1 for v in diff.getdata() if v) / (a.size[0] * a.size[1])


def test_every_screen_is_the_doors_local_screen(chrome, example, walked, tmp_path):
    demo, site = example
    pages, found = walked
    assert LEAFSHOT.is_file(), "build leafshot"
    checked = 0
    for page, keys in sorted(pages.items(), key=lambda kv: len(kv[1])):
        # The door's own picture of the screen the keys lead to.
        script = tmp_path / "scene"
        lines = ["cd %s" % demo, "args -l"]
        lines += ["keys " + k.replace("\\", "\\\\").replace("\r", "\\r") for k in re.findall(r"[^\r]*\r", keys)]
        lines.append("shot door.png")
        script.write_text("\n".join(lines) + "\n")
        r = subprocess.run([str(LEAFSHOT), str(script), str(tmp_path)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        assert r.returncode == 0, (page, r.stdout)
        door = Image.open(tmp_path / "door.png")
        chrome.load(page.as_uri())
        height = int(chrome.evaluate("document.querySelector('pre.screen').getBoundingClientRect().height"))
        assert height % CELL_H == 0 and height >= 25 * CELL_H, (page, height)
        web = Image.open(io.BytesIO(chrome.screenshot(80 * CELL_W, height)))
        # A screen is compared whole; a text longer than the screen by its
        # first page, which the door shows above its Continue prompt.
        rows = 25 if height == 25 * CELL_H else LINES_PER_PAGE - 1
        share = compared(web, door, rows)
        assert share <= TOLERANCE, (page, keys, share)
        checked += 1
    assert checked == len(pages)


HOSTILE_TITLE = "<script>alert(1)</script>"


def hostile_magazine(path):
    art = b"\x1b[1;31m<b>not bold</b> & <script>alert(2)</script>\r\n"
    members = [
        ("maginfo.dat", doorkit.maginfo(HOSTILE_TITLE, "<img src=x onerror=alert(3)>", "\"now\"",
                                        intro=("..\\..\\intro.ans", ""), leaving=("/etc/passwd", ""))),
        ("levels.dat", doorkit.level_entry(1, "<i>Heading</i>")
         + doorkit.level_entry(2, "<a href=x>One</a>", "../../one.htm", author="<u>me</u>")
         + doorkit.level_entry(2, "Two \"quoted\"", "..", menu="../x")
         + doorkit.level_entry(1, "Three", ".hidden")),
        ("../../intro.ans", art),
        ("../../one.htm", art),
        (".hidden", b"<script>alert(4)</script>\r\n"),
    ]
    doorkit.write_lzh(path, members)


def test_a_hostile_archive_gives_a_safe_site(chrome, example, tmp_path):
    demo = example[0]
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(demo / "LEAFBIND.CFG", work)
    (work / "temp").mkdir()
    hostile_magazine(work / "v009i009.mag")
    outside = tmp_path / "outside"
    outside.mkdir()
    code, out = run(work, "web", "v009i009.mag", str(outside / "site"))
    assert code == 0, out
    site = outside / "site"
    # Nothing lands anywhere but in the site, and only under safe names.
    assert sorted(p.name for p in outside.iterdir()) == ["site"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["outside", "work"]
    for p in site.rglob("*"):
        assert re.fullmatch(r"[A-Za-z0-9_][A-Za-z0-9_.-]*", p.name), p
        assert p.is_file() and not p.is_symlink(), p
        if p.suffix not in (".html", ".css", ".ttf"):
            assert p.suffix == ".txt", p  # no download a server would take for a page
    for page in site.glob("*.html"):
        html = page.read_text(encoding="utf-8")
        assert "<script" not in html.lower() and "<img" not in html.lower(), page
        problems = chrome.load(page.as_uri())
        assert problems == [], (page, problems)
        assert chrome.evaluate("document.querySelectorAll('script, img, iframe, object, embed, u, i, b').length") == 0
        for link in chrome.evaluate(LINKS_JS):
            target = local_file(link["href"]).resolve()
            assert target.is_file() and site.resolve() in target.parents, (page, link)
    # The markup is text: the title as the caller reads it, the art's
    # characters on the screen.
    chrome.load((site / "index.html").as_uri())
    assert chrome.evaluate("document.title").startswith(HOSTILE_TITLE)
    assert "<b>not bold</b> & <script>alert(2)</script>" in chrome.evaluate(
        "document.querySelector('pre').textContent")


@pytest.mark.parametrize("case", ["dot", "source", "above", "temp", "file", "missing", "kind", "none",
                                  "link"])
def test_refused_destinations_and_sources(example, tmp_path, case):
    demo = example[0]
    work = tmp_path / "work"
    shutil.copytree(demo, work)
    (work / "notes.doc").write_bytes(b"x")
    (work / "plain").write_bytes(b"x")
    src, dest, message = "v001i001.mag", str(tmp_path / "site"), None
    if case == "dot":
        dest, message = ".", "is the current directory"
    elif case == "source":
        mags = tmp_path / "mags"
        mags.mkdir()
        shutil.copy(demo / "v001i001.mag", mags)
        src, dest, message = str(mags / "v001i001.mag"), str(mags), "holds the magazines it is made from"
    elif case == "above":
        src, dest, message = "v001i001.mag", str(tmp_path), "holds the current directory"
    elif case == "temp":
        dest, message = "temp", "LEAFBIND.CFG error (temporary directory"
    elif case == "file":
        dest, message = "plain", "is not a directory"
    elif case == "missing":
        src, message = "v009i009.mag", "v009i009.mag not found"
    elif case == "kind":
        src, message = "notes.doc", "is not a magazine, publication or directory"
    elif case == "none":
        src, dest, message = "v001i001.mag", "", "No destination directory given"
    elif case == "link":
        # A directory of the site planted as a link is never written through.
        os.mkdir(dest)
        (tmp_path / "elsewhere").mkdir()
        os.symlink(tmp_path / "elsewhere", Path(dest) / "v001i001-mag")
        src, message = ".", "v001i001-mag is not a directory"
    code, out = run(work, "web", src, dest)
    assert code == 1, out
    assert message in out, out
    assert "Error (" in out
    if case == "link":
        assert list((tmp_path / "elsewhere").iterdir()) == []


def test_sources_elsewhere_and_a_planted_file_link(example, tmp_path):
    demo = example[0]
    site = tmp_path / "site"
    site.mkdir()
    secret = tmp_path / "secret"
    secret.write_bytes(b"keep")
    os.symlink(secret, site / "index.html")
    # Sources in another directory, and the destination inside the current
    # one: both fine.
    code, out = run(demo, "web", str(demo / "NightOwl.pub"), str(site))
    assert code == 0, out
    assert secret.read_bytes() == b"keep"
    assert not (site / "index.html").is_symlink()
    assert "Magazines currently available" in (site / "index.html").read_text(encoding="utf-8")
    code, out = run(demo, "web", "v001i002.MAG", "inside")
    assert code == 0, out
    assert (demo / "inside" / "index.html").is_file()
    assert not [p for p in (demo / "inside").iterdir() if p.name.endswith(".tmp")]


def complete_pages(site):
    """Every page under its own name is whole; returns how many there are."""
    pages = list(site.rglob("*.html"))
    for page in pages:
        assert page.read_bytes().endswith(b"</html>\n"), page
    return len(pages)


@pytest.fixture
def small_disk(tmp_path):
    yield from doorkit.small_tmpfs(tmp_path, "256k")


def test_a_full_disk_and_a_kill_leave_only_whole_pages(example, tmp_path, small_disk):
    demo = example[0]
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    env = dict(os.environ, TMPDIR=str(scratch))
    r = subprocess.run([LEAFBIND, "web", ".", str(small_disk / "site")], cwd=demo, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = r.stdout.decode("cp437", "replace")
    assert r.returncode == 1, out
    assert "Error (0) : I/O Error 101 writing" in out, out
    assert complete_pages(small_disk / "site") > 0
    assert not [p for p in (small_disk / "site").rglob("*") if p.name.endswith(".tmp")]
    assert list(scratch.iterdir()) == []  # the members unpacked for the job are gone

    # Killed in the middle of a large site: each page is there whole or not
    # at all (a fresh file may be left beside its place).
    mags = tmp_path / "mags"
    mags.mkdir()
    for i in range(200):
        shutil.copy(demo / ("v001i00%d.mag" % (1 + i % 2)), mags / ("v%03di001.mag" % (i + 1)))
    site = tmp_path / "big"
    child = subprocess.Popen([LEAFBIND, "web", str(mags), str(site)], cwd=demo, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.time()
    while not (site / "v050i001-mag" / "menu.html").exists() and time.time() - start < 60:
        time.sleep(0.01)
    child.kill()
    assert child.wait() == -9  # killed before the site was done
    assert complete_pages(site) > 0


def test_an_archive_that_cannot_be_read_is_left_out_and_the_sysop_told(example, tmp_path):
    demo = example[0]
    mags = tmp_path / "mags"
    mags.mkdir()
    shutil.copy(demo / "v001i001.mag", mags)
    (mags / "v001i002.mag").write_bytes(b"half an upload\r\n")
    whole = (demo / "v001i002.mag").read_bytes()
    (mags / "v001i003.mag").write_bytes(whole[:len(whole) // 2])
    code, out = run(demo, "web", str(mags), str(tmp_path / "site"))
    assert code == 0, out
    assert "Left out of the site: %s/v001i002.mag (Not an LZH file)\n" % mags in out.replace("\r", ""), out
    assert "Left out of the site: %s/v001i003.mag (" % mags in out, out
    assert sorted(p.name for p in (tmp_path / "site").iterdir() if p.is_dir()) == ["v001i001-mag"]


def test_a_read_only_disk_is_reported_with_its_code(example, small_disk):
    # The code and the system's words that the guide's message table gives.
    r = subprocess.run(["mount", "-o", "remount,ro", str(small_disk)], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    assert r.returncode == 0, r.stdout
    code, out = run(example[0], "web", "v001i001.mag", str(small_disk / "site"))
    assert code == 1, out
    assert "Error (0) : I/O Error 150 making %s (Read-only file system)" % (small_disk / "site") in out, out


def test_a_long_catalog_pauses_as_the_door_does_and_lists_every_entry(chrome, example, tmp_path):
    demo = example[0]
    mags = tmp_path / "mags"
    mags.mkdir()
    for i in range(30):
        shutil.copy(demo / "v001i001.mag", mags / ("v%03di001.mag" % (i + 1)))
    code, out = run(demo, "web", str(mags), str(tmp_path / "site"))
    assert code == 0, out
    index = tmp_path / "site" / "index.html"
    assert chrome.load(index.as_uri()) == []
    links = [l for l in chrome.evaluate(LINKS_JS) if l["screen"]]
    assert [key_for(l["text"]) for l in links] == ["%d\r" % n for n in range(1, 31)]
    # The page holds the More prompt the door paused at, answered with ENTER.
    assert ",[ENTER]=More,Q=Quit) : " in chrome.evaluate("document.querySelector('pre').textContent")
