// The local screen on the door's hot path: every character of an article
// goes through the ANSI renderer, and the console is refreshed after each
// write. Measures rendering alone and rendering with incremental painting
// (the bytes a terminal would get), per character.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/console/local_ansi_device.h"
#include "platform/console/terminal_view.h"

namespace {

std::string Article() {
  std::string s = "\x1b[2J\x1b[H";
  for (int i = 0; i < 400; ++i) {
    s += "\x1b[1;3" + std::to_string(1 + i % 7) + "m";
    s += "A line of article text, long enough to look like prose on the screen.\r\n";
  }
  return s;
}

void BM_RenderPerCharacter(benchmark::State& state) {
  const std::string text = Article();
  for (auto _ : state) {
    leaf::Screen screen;
    leaf::Keyboard keyboard;
    leaf::LocalAnsiDevice device(screen, keyboard);
    for (char c : text) device.WriteChar(static_cast<uint8_t>(c));
    benchmark::DoNotOptimize(screen.At(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RenderPerCharacter);

void BM_RenderAndPaintPerCharacter(benchmark::State& state) {
  const std::string text = Article();
  size_t bytes = 0;
  for (auto _ : state) {
    leaf::Screen screen;
    leaf::Keyboard keyboard;
    leaf::LocalAnsiDevice device(screen, keyboard);
    leaf::ScreenPainter painter;
    std::string out;
    for (char c : text) {
      device.WriteChar(static_cast<uint8_t>(c));
      painter.Paint(screen, out);
      bytes += out.size();
      out.clear();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["term_bytes_per_char"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * text.size());
}
BENCHMARK(BM_RenderAndPaintPerCharacter);

void BM_PaintUnchanged(benchmark::State& state) {
  leaf::Screen screen;
  leaf::ScreenPainter painter;
  std::string out;
  painter.Paint(screen, out);
  for (auto _ : state) {
    out.clear();
    painter.Paint(screen, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PaintUnchanged);

}  // namespace
BENCHMARK_MAIN();
