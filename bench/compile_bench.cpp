// Compiling a large magazine against the archive coder alone on the same
// bytes: the compiler's own work (script, copies, records) should add
// little to the packing.
//   LEAF_COMPILE_BENCH_DIR=DIR  a workspace made by bench/compile_bench.py
//   (without it a smaller one is generated here).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "compiler/compiler.h"
#include "platform/base/exit.h"

namespace {

namespace stdfs = std::filesystem;

// A workspace: big.scr, its articles under text/, LEAFBIND.CFG, tmp/.
stdfs::path Workspace() {
  static stdfs::path dir;
  if (!dir.empty()) return dir;
  if (const char* env = std::getenv("LEAF_COMPILE_BENCH_DIR")) return dir = env;
  char tmpl[] = "/tmp/leaf-compile-bench-XXXXXX";
  dir = ::mkdtemp(tmpl);
  stdfs::create_directories(dir / "text");
  stdfs::create_directories(dir / "tmp");
  std::ofstream(dir / "LEAFBIND.CFG") << "tmp\r\nyes\r\n";
  std::ofstream script(dir / "big.scr", std::ios::binary);
  script << "title \"bench\"\r\ntheme \"t\"\r\ndate d\r\nvolume 1\r\nissue 1\r\n";
  const char* words[] = {"the", "board", "caller", "modem", "message", "night", "sysop", "file",
                         "door", "line", "and", "of", "to", "a", "in", "is"};
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    while (text.size() < 20000) {
      std::string line;
      while (line.size() < 70) line += std::string(words[rng() % 16]) + " ";
      text += line + "\r\n";
    }
    std::string name = "a" + std::to_string(i) + ".txt";
    std::ofstream(dir / "text" / name, std::ios::binary) << text;
    script << "level 1 \"Article " << i << "\" text\\" << name << "\r\n";
  }
  return dir;
}

int64_t ArticleBytes(const stdfs::path& dir) {
  int64_t n = 0;
  for (auto& e : stdfs::directory_iterator(dir / "text")) n += static_cast<int64_t>(e.file_size());
  return n;
}

void BM_ArchiveCoderAlone(benchmark::State& state) {
  const stdfs::path dir = Workspace();
  const stdfs::path pack = dir / "pack";
  if (!stdfs::exists(pack)) stdfs::copy(dir / "text", pack);
  for (auto _ : state) {
    stdfs::remove(dir / "alone.mag");
    leaf::ArchiveService archive;
    archive.SetStoreWithoutDirectory(true);
    archive.Create((dir / "alone.mag").string());
    leaf::FileMaskList list;
    list.Add((dir / "pack").string() + "/");
    archive.AddFiles(list);
    archive.Close();
    if (archive.Status() != 0) state.SkipWithError("archive failed");
  }
  state.SetBytesProcessed(state.iterations() * ArticleBytes(dir));
}
BENCHMARK(BM_ArchiveCoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileMagazine(benchmark::State& state) {
  const stdfs::path dir = Workspace();
  const auto old = stdfs::current_path();
  stdfs::current_path(dir);
  for (auto _ : state) {
    stdfs::remove(dir / "v001i001.mag");
    leaf::SilentConsole con('y');
    leaf::Foundation f(con);
    f.PlainProgress = true;
    try {
      f.InitFoundation();
      f.ReadConfiguration();
      leaf::CompileMagazine(f, "big", "");
    } catch (const leaf::ProgramExit&) {
      state.SkipWithError("compilation failed");
    }
  }
  stdfs::current_path(old);
  state.SetBytesProcessed(state.iterations() * ArticleBytes(dir));
}
BENCHMARK(BM_CompileMagazine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
