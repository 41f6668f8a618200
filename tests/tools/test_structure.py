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
    (tmp_path / sc.PENDING_SIZES).parent.mkdir(parents=True)
    shutil.copy(ROOT / sc.PENDING_SIZES, tmp_path / sc.PENDING_SIZES)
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


def LongFunction(lines):
    """A function of that many lines, head to closing brace."""
    return "void Long() {\n" + "  Step();\n" * (lines - 2) + "}\n"


def WideClass(public):
    return "class Wide {\n public:\n" + "".join(f"  void F{i}();\n" for i in range(public)) + "};\n"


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
    ("long function", Append("src/shared/decimal.cpp", LongFunction(101)), "sizes",
     ["src/shared/decimal.cpp:", "Long is 101 lines long (at most 100)", "split it"]),
    ("class of many public functions", Append("src/shared/decimal.h", WideClass(26)), "sizes",
     ["src/shared/decimal.h:", "class Wide has 26 public functions (at most 25)"]),
    ("long function with braces in its comments", Append(
        "src/transfer/download.cpp",
        "namespace leaf {\nint Long(int x) {\n" + "  x += 1;  // }\n" * 99 + "  return x;\n}\n}\n"),
     "sizes", ["src/transfer/download.cpp:", "Long is 102 lines long (at most 100)"]),
    ("class of many public functions beside data and deleted ones", Append(
        "src/platform/protocol/crc16.h",
        "class Wide {\n public:\n" + "".join("  void F%d();\n" % i for i in range(26)) +
        "  int Data = 0;\n  Wide(const Wide&) = delete;\n private:\n  void G();\n};\n"),
     "sizes", ["src/platform/protocol/crc16.h:", "class Wide has 26 public functions (at most 25)"]),
    ("pending line that names no offender", Append(sc.PENDING_SIZES, "src/shared/decimal.cpp:Long\n"), "sizes",
     [f"{sc.PENDING_SIZES}:", "names src/shared/decimal.cpp:Long, which is within the limits"]),
    ("new folder", NewFolder, "code map", ["does not name the folder src/extra"]),
    ("new folder", NewFolder, "includes", ["src/extra is not in the table of layers"]),
    ("stale row", Replace(sc.CODE_MAP, "| `src/caller` |\n", "| `src/caller`, `src/transfer` |\n"),
     "code map", ["says src/browser stands on src/caller, src/transfer; it stands on src/caller"]),
    ("file that is gone", Replace(sc.CODE_MAP, "src/door/door_file.cpp", "src/door/drop_files.cpp"),
     "code map", ["names src/door/drop_files.cpp, which is not in the tree"]),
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


def test_sizes_at_the_limits_and_pending(tree):
    Append("src/shared/decimal.cpp", LongFunction(100))(tree)
    Append("src/shared/decimal.h", WideClass(25))(tree)
    assert sc.CheckSizes(tree) == []
    Append("src/shared/decimal.cpp", LongFunction(101).replace("Long", "Longer"))(tree)
    assert len(sc.CheckSizes(tree)) == 1
    Append(sc.PENDING_SIZES, "src/shared/decimal.cpp:Longer  # split on another branch\n")(tree)
    assert sc.CheckSizes(tree) == []


def test_allowed_size_states_its_reason(tree):
    Append("src/shared/decimal.cpp", LongFunction(101))(tree)
    reason = "one table of every case, read top to bottom"
    allowed = dict(sc.ALLOWED_SIZES, **{"src/shared/decimal.cpp:Long": reason})
    assert "does not state why Long is bigger" in "\n".join(sc.CheckSizes(tree, allowed))
    Append("src/shared/decimal.cpp", f"// Long stays whole: {reason}.\n")(tree)
    assert sc.CheckSizes(tree, allowed) == []
    assert "gives src/shared/decimal.cpp:Long no reason" in "\n".join(
        sc.CheckSizes(tree, dict(sc.ALLOWED_SIZES, **{"src/shared/decimal.cpp:Long": "TODO"})))
    assert "names src/shared/decimal.cpp:Gone, which is within the limits" in "\n".join(
        sc.CheckSizes(tree, dict(allowed, **{"src/shared/decimal.cpp:Gone": reason})))


SIZE_CASES = [
    # (source, functions as (name, lines), classes as (name, public functions))
    ('void F() {\n  const char* s = "}{";\n  char c = \'}\';\n  // }\n  /* { */\n}\n',
     [("F", 6)], []),
    ('void R() {\n  auto s = R"x(})x";\n  int n = 1\'000;\n}\n', [("R", 4)], []),
    ("#define OPEN {\nnamespace a {\nnamespace {\nvoid F() {}\n}  // namespace\n}  // namespace a\n",
     [("F", 1)], []),
    ("A::A(int x)\n    : x_{x}, y_(2), z_{} {\n  Go();\n}\n", [("A::A", 4)], []),
    ("const int kT[] = {1, 2};\nauto f = [] { return 1; };\nint G(std::vector<int> v = {}) {\n"
     "  auto h = [&] {\n    return 2;\n  };\n  return h();\n}\n", [("G", 6)], []),
    ("template <typename T>\nT Max(T a, T b) {\n  return a < b ? b : a;\n}\n", [("Max", 4)], []),
    ("class C {\n public:\n  C();\n  ~C();\n  C(const C&) = delete;\n  void A() const;\n"
     "  int B() { return 1; }\n  bool operator==(const C&) const;\n  std::function<void()> cb;\n"
     "  int x = F(1);\n  enum class K { kA, kB };\n  friend void Swap(C&, C&);\n  using Fn = void (*)();\n"
     "  struct In {\n    void G();\n  };\n private:\n  void H();\n public:\n  void I();\n};\n",
     [("C::B", 1)], [("C::In", 1), ("C", 6)]),
    ("struct S {\n  void A();\n};\nclass K {\n  void A();\n};\n", [], [("S", 1), ("K", 0)]),
    ('struct Row {\n  int (*Make)(int);\n  const char* Text = "{";\n  int Size() const { return 1; }\n};\n'
     "class Hidden {\n  void A();\n public:\n  Hidden();\n};\n"
     "int F() {\n  auto g = [] { return '}'; };\n  return 1;\n}\n",
     [("Row::Size", 1), ("F", 4)], [("Row", 1), ("Hidden", 1)]),
]


@pytest.mark.parametrize("source,functions,classes", SIZE_CASES)
def test_sizes_of_source(source, functions, classes):
    sizes = sc.Sizes(source)
    assert [(n, last - first + 1) for n, first, last in sizes.functions] == functions
    assert [(n, public) for n, _, public in sizes.classes] == classes


def test_program_exit_status(tree):
    script = Path(sc.__file__)
    ok = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    assert (ok.returncode, ok.stdout) == (0, "")
    UPWARD(tree)
    bad = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    assert bad.returncode == 1
    assert "includes: src/browser/viewer.cpp:" in bad.stdout
