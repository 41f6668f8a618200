"""The structure checks: sound on this tree, and each fault planted in a
copy of it is caught and named."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import structure_check as sc  # noqa: E402

ROOT = Path(os.environ.get("LEAF_SOURCE_DIR", Path(__file__).resolve().parents[2]))


@pytest.mark.parametrize("name", sorted(sc.CHECKS))
def test_tree_is_sound(name):
    problems = sc.CHECKS[name](ROOT)
    assert problems == [], "\n".join(problems)


def test_every_source_include_is_seen():
    # The checks are only as good as the includes they find: every
    # "folder/file.h" include under src/ must resolve.
    seen = {(f, n) for f, n, _, _ in sc.Includes(ROOT)}
    missed = []
    for f in sc.SourceFiles(ROOT):
        for n, line in enumerate(f.read_text().splitlines(), 1):
            if re.match(r'\s*#\s*include\s*"', line) and (f, n) not in seen:
                missed.append(f"{f}:{n}: {line.strip()}")
    assert missed == []
    assert len(seen) > 100


@pytest.fixture
def tree(tmp_path):
    shutil.copytree(ROOT / "src", tmp_path / "src")
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    (tmp_path / "docs").mkdir()
    shutil.copy(ROOT / sc.CODE_MAP, tmp_path / sc.CODE_MAP)
    return tmp_path


def Append(path, text):
    def Plant(root):
        with open(root / path, "a") as f:
            f.write(text)
    return Plant


def Replace(path, old, new):
    def Plant(root):
        p = root / path
        body = p.read_text()
        assert old in body
        p.write_text(body.replace(old, new, 1))
    return Plant


def NewFolder(root):
    (root / "src/extra").mkdir()
    (root / "src/extra/extra.cpp").write_text('#include "shared/decimal.h"\n')


UPWARD = Append("src/browser/viewer.cpp", '#include "door/run_door.h"\n')
FAULTS = [
    # (fault, check, words its report must hold)
    ("upward include", UPWARD, "includes",
     ['src/browser/viewer.cpp:', '"door/run_door.h"', "not below src/browser"]),
    ("upward include", UPWARD, "cycles",
     ["include cycle src/browser -> src/door -> src/browser", 'src/browser/viewer.cpp:',
      'includes "door/run_door.h"', "src/door/run_door.cpp:"]),
    ("sideways include", Append("src/browser/catalog.cpp", '#include "transfer/download.h"\n'), "includes",
     ["src/browser/catalog.cpp:", '"transfer/download.h"', "from src/transfer"]),
    ("relative include",
     Append("src/platform/serial/port.h", '#include "../console/console.h"\n'), "includes",
     ["src/platform/serial/port.h:", "from src/platform/console", "not below src/platform/serial"]),
    ("stale link", Replace("CMakeLists.txt", "src/browser           caller", "src/browser caller transfer"),
     "build graph", ["CMakeLists.txt links src/browser to src/transfer"]),
    ("missing link", Replace("CMakeLists.txt", "src/transfer          caller platform_protocol",
                             "src/transfer caller"),
     "build graph", ["src/transfer stand on src/platform/protocol, which CMakeLists.txt does not link"]),
    ("code named again", Append("src/platform/protocol/zmodem.cpp", "constexpr uint16_t kLateReply = 2926;\n"),
     "status codes", ["src/platform/protocol/zmodem.cpp:", "kLateReply = 2926", "status::kUserAborted"]),
    ("code named again in hex",
     Append("src/platform/protocol/kermit.cpp", "static constexpr uint16_t kReadFault{0xA1};\n"),
     "status codes", ["src/platform/protocol/kermit.cpp:", "kReadFault = 161", "status::kDeviceReadError"]),
    ("code named again as an int", Append("src/transfer/download.cpp", "constexpr int kGaveUp = 2926;\n"),
     "status codes", ["src/transfer/download.cpp:", "kGaveUp = 2926", "status::kUserAborted"]),
    ("code named twice in the table",
     Replace(sc.STATUS_HEADER, "}  // namespace status", "constexpr uint16_t kAborted = 2926;\n}"),
     "status codes", [f"{sc.STATUS_HEADER}:", "kAborted and kUserAborted are both status code 2926"]),
    ("new folder", NewFolder, "code map", ["does not name the folder src/extra"]),
    ("new folder", NewFolder, "includes", ["src/extra is not in the table of layers"]),
    ("stale row", Replace(sc.CODE_MAP, "| `src/caller` |\n", "| `src/caller`, `src/transfer` |\n"),
     "code map", ["says src/browser stands on src/caller, src/transfer; it stands on src/caller"]),
    ("file that is gone", Replace(sc.CODE_MAP, "src/door/door_file.cpp", "src/door/drop_files.cpp"),
     "code map", ["names src/door/drop_files.cpp, which is not in the tree"]),
    ("long function", Append("src/transfer/download.cpp",
                             "namespace leaf {\nint Long(int x) {\n" + "  x += 1;  // }\n" * 99 + "  return x;\n}\n}\n"),
     "shape", ["src/transfer/download.cpp:", "int Long(int x) is 102 lines (at most 100)"]),
    ("wide class", Append("src/platform/protocol/crc16.h",
                          "class Wide {\n public:\n" + "".join("  void F%d();\n" % i for i in range(26)) +
                          "  int Data = 0;\n  Wide(const Wide&) = delete;\n private:\n  void G();\n};\n"),
     "shape", ["src/platform/protocol/crc16.h:", "class Wide has 26 public functions (at most 25)"]),
]


@pytest.mark.parametrize("fault,plant,check,words", FAULTS, ids=[f"{c}: {f}" for f, _, c, _ in FAULTS])
def test_planted_fault_is_named(tree, fault, plant, check, words):
    assert sc.CHECKS[check](tree) == []
    plant(tree)
    report = "\n".join(sc.CHECKS[check](tree))
    for w in words:
        assert w in report, report


@pytest.mark.parametrize("line", [
    "constexpr uint16_t kNoFlags = 0;",  # 0 is every counter's start
    "constexpr int kRetries = 5;",       # small numbers of other types are no codes
    "constexpr int kWaitMs = 150;",
    "constexpr uint16_t kWindow = 4096;",
])
def test_constant_that_is_no_code(tree, line):
    Append("src/platform/protocol/zmodem.cpp", line + "\n")(tree)
    assert sc.CheckStatusCodes(tree) == []


def test_shape_counts_what_it_should():
    code = sc.Strip('struct Row {\n  int (*Make)(int);\n  const char* Text = "{";\n  int Size() const { return 1; }\n};\n'
                    'class Hidden {\n  void A();\n public:\n  Hidden();\n};\n'
                    'int F() {\n  auto g = [] { return \'}\'; };\n  return 1;\n}\n')
    scopes = {(k, h) for k, h, *_ in sc.Scopes(code)}
    assert ("class", "struct Row") in scopes and ("function", "int F()") in scopes
    counts = {h: sc.PublicFunctions(code, a, b, key) for k, h, _, _, a, b, key in sc.Scopes(code) if k == "class"}
    assert counts == {"struct Row": 1, "class Hidden": 1}
    lines = {h: last - first + 1 for k, h, first, last, *_ in sc.Scopes(code) if k == "function"}
    assert lines["int F()"] == 4


def test_program_exit_status(tree):
    script = Path(sc.__file__)
    ok = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    assert (ok.returncode, ok.stdout) == (0, "")
    UPWARD(tree)
    bad = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    assert bad.returncode == 1
    assert "includes: src/browser/viewer.cpp:" in bad.stdout
