// Caller terminal output cost with the line out of the picture (an
// in-memory port that carries at once): what the door itself adds per
// text and per run of an article on top of the line's own pace.
#include <benchmark/benchmark.h>

#include <string>

#include "caller/caller_terminal.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/serial/memory_port.h"

namespace {

struct World {
  leaf::FakeClock clock;
  leaf::DoorSettings settings;
  leaf::LocalConsole console{leaf::LocalConsole::Mode::kMemory};
  leaf::MemoryPort port;
  leaf::CallerTerminal terminal{settings, console, &port, clock};
  World() { settings.LocalMode = false; }
};

void BM_CallerWriteLine(benchmark::State& state) {
  World w;
  const std::string line = "\x1b[1m\x1b[36m" + std::string(70, 'x');
  for (auto _ : state) {
    w.terminal.CallerWriteLine(line);
    if (w.port.Sent().size() > (1u << 20)) w.port.ClearSent();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size() + 2));
}
BENCHMARK(BM_CallerWriteLine);

// One line of an article as the pager sends it: one run to both sides.
void BM_CallerWriteRun(benchmark::State& state) {
  World w;
  const std::string text = "The quick brown fox jumps over the lazy dog.\r\n";
  for (auto _ : state) {
    w.terminal.CallerWriteRun(text);
    if (w.port.Sent().size() > (1u << 20)) w.port.ClearSent();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CallerWriteRun);

}  // namespace

BENCHMARK_MAIN();
