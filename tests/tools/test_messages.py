"""The sysop's guide lists every message of both programs: each message
text in the sources (the reports that end a program, the door's errors,
the check's findings) is in the guide's message tables, and each message
the tables show is in the programs themselves (their binaries' strings),
so the guide can neither miss a message nor describe one that is not
printed."""
import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("LEAF_BINARY_DIR", ROOT / "build"))
GUIDE = ROOT / "docs" / "sysop-guide.md"

LITERAL = r'"((?:[^"\\]|\\.)*)"'
# Calls whose first text argument is a message a sysop or caller reads.
CALLS = [
    r"StopWithError\(\s*[^,()]+,\s*" + LITERAL,
    r"LineError\(\s*" + LITERAL,
    r"FatalError\(\s*\w+(?:\.\w+\(\))?,\s*" + LITERAL,
    r"(?:\.|->)Fatal\(\s*" + LITERAL,
    r"\bfail\(\s*" + LITERAL,
    r"\.Error\s*=\s*" + LITERAL,
    r"EndSession\(\s*" + LITERAL,
    r"\bNote\(\s*" + LITERAL,
    r"badPort\s*=\s*" + LITERAL,
    # The notices on the sysop's own screen.
    r"\blocal\.WriteLine\(\s*" + LITERAL,
    r"\bSay\(\s*\"(Left out[^\"]*)\"",
]
SOURCES = ["src/shared", "src/compiler", "src/door", "src/caller", "src/browser", "src/transfer", "src/web"]
# Lines the caller reads that end a session or answer a download; the
# other texts of these files are screens (menus, prompts, headings).
CALLER_LINES = ["src/caller/caller_terminal.cpp", "src/browser/visit.cpp", "src/browser/viewer.cpp",
                "src/transfer/download.cpp"]
CALLER_SCREENS = {"Press [ENTER] to view article, [D] to download article as text file,",
                  "      [I] to view information on article", "Article Information : ", "=====================",
                  "Download entire magazine", "Protocol Selection :", "Estimated transfer time : "}


def guide_messages_section():
    text = GUIDE.read_text()
    start = re.search(r"^## \d+\. Messages", text, re.M).start()
    return text[start:]


def source_messages():
    found = {}
    for folder in SOURCES:
        for path in sorted((ROOT / folder).glob("*.cpp")):
            code = path.read_text()
            for pattern in CALLS:
                for m in re.finditer(pattern, code):
                    text = bytes(m.group(1), "latin-1").decode("unicode_escape")
                    found.setdefault(text, f"{path.relative_to(ROOT)}")
    for rel in CALLER_LINES:
        for m in re.finditer(r"CallerWriteLine\(\s*" + LITERAL, (ROOT / rel).read_text()):
            text = bytes(m.group(1), "latin-1").decode("unicode_escape")
            if text.strip() and text not in CALLER_SCREENS:
                found.setdefault(text, rel)
    return found


def head(text):
    """The part of a message that is the same every time: up to the first
    place where a value is put in, without the blanks or the opening
    bracket before it."""
    return text.rstrip(" (:").strip()


def test_every_source_message_is_in_the_guide():
    section = guide_messages_section()
    missing = []
    for text, where in source_messages().items():
        h = head(text)
        if len(h) < 3:
            continue  # a fragment such as " not found" joined to a name
        if h not in section:
            missing.append(f"{where}: {text!r}")
    assert not missing, "messages the guide's tables lack:\n" + "\n".join(missing)


def test_the_sources_were_read():
    # The patterns above must keep finding the messages they are for.
    found = source_messages()
    for text in ["Script not found", "Invalid command line option (", "No magazines or publications found to view",
                 "Local keyboard closed", "Illegal level increment"]:
        assert any(t.startswith(text) for t in found), text


# Words of the guide's tables that stand for a value.
PLACEHOLDERS = {"NAME", "PATH", "DIR", "SRC", "DST", "X", "FILE", "REASON", "n", "N", "KEYWORD", "NEAREST",
                "TEXT", "WORD", "LINE", "KIND", "COUNT", "NNN"}


def table_messages(section):
    """The backquoted texts of the first column of every table row."""
    out = []
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        first = line.split(" | ")[0]
        out.extend(re.findall(r"`([^`]+)`", first))
    return out


def fragments(message):
    m = re.match(r"^(Error \((?:\d+|n)\) : |Leafdoor Error : |Line n: |Script: |Cause : )", message)
    body = message[m.end():] if m else message
    parts = re.split(r"\b(?:%s)\b|\.\.\." % "|".join(sorted(PLACEHOLDERS, key=len, reverse=True)), body)
    return [p for p in (p.strip() for p in parts) if len(p) >= 4]


@pytest.fixture(scope="module")
def program_strings():
    texts = {}
    for program in ("leafbind", "leafdoor"):
        binary = BUILD / program
        if not binary.is_file():
            pytest.skip("needs the built programs")
        texts[program] = subprocess.run(["strings", "-n", "3", str(binary)], capture_output=True,
                                        check=True, timeout=60).stdout.decode("latin-1")
    return texts["leafbind"] + "\n" + texts["leafdoor"]


def test_every_message_in_the_guide_is_printed_by_a_program(program_strings):
    section = guide_messages_section()
    messages = table_messages(section)
    assert len(messages) > 60, messages
    wrong = []
    for message in messages:
        for part in fragments(message):
            # A part may be joined from several texts in the program; each
            # of its words is in the program's strings then.
            if part not in program_strings and not all(w in program_strings for w in re.findall(r"\w+", part)):
                wrong.append(f"{message!r}: {part!r}")
    assert not wrong, "the guide shows texts the programs do not print:\n" + "\n".join(wrong)
