// The text viewer's own cost: a 1 MB article shown by the pager in local
// mode (screen in memory, no "Continue" page) against the output alone, the
// same bytes written to the local renderer in one go.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "caller/caller_terminal.h"

namespace {

std::string MakeArticle() {
  std::string text;
  char line[96];
  for (int i = 1; text.size() < (1u << 20); ++i) {
    std::snprintf(line, sizeof line, "The quick brown fox jumps over the lazy dog, again and again. %05d\r\n", i);
    text += line;
  }
  text.resize(1u << 20);
  return text;
}

struct Article {
  std::string path;
  std::string text = MakeArticle();
  Article() {
    char tmpl[] = "/tmp/leafbrowsebenchXXXXXX";
    int fd = ::mkstemp(tmpl);
    path = tmpl;
    if (fd >= 0) {
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    }
  }
  ~Article() { ::unlink(path.c_str()); }
};

Article& TheArticle() {
  static Article a;
  return a;
}

void BM_ShowTextFileLocal1MB(benchmark::State& state) {
  leaf::MonotonicClock clock;
  leaf::LocalConsole console(leaf::LocalConsole::Mode::kMemory);
  leaf::DoorSettings settings;
  settings.LocalMode = true;
  settings.LinesPerPage = 32767;  // one long page: no prompt to answer
  leaf::CallerTerminal terminal(settings, console, nullptr, clock);
  for (auto _ : state) terminal.Pages().ShowTextFile(TheArticle().path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ShowTextFileLocal1MB)->Unit(benchmark::kMillisecond);

void BM_RendererAlone1MB(benchmark::State& state) {
  leaf::LocalConsole console(leaf::LocalConsole::Mode::kMemory);
  leaf::LocalAnsiDevice device(console.screen(), console.keyboard());
  const std::string& text = TheArticle().text;
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += 4096)
      device.Write(std::string_view(text).substr(at, 4096));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_RendererAlone1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
