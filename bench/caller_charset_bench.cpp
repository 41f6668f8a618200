// The caller's character sets on the door's hot path: every byte sent to a
// UTF-8 or 7-bit caller is re-encoded, its cursor followed and its
// sequences rewritten (or left out without ANSI), per character.
#include <benchmark/benchmark.h>

#include <string>

#include "caller/caller_charset.h"

namespace {

std::string Article() {
  std::string s = "\x1b[2J\x1b[H";
  for (int i = 0; i < 400; ++i) {
    s += "\x1b[1;3" + std::to_string(1 + i % 7) + "m";
    s += "A line of article text, \xc4\xcd\xb3 long enough to look like prose on screen.\r\n";
  }
  return s;
}

void Encode(benchmark::State& state, leaf::CharacterSet set, bool ansi) {
  const std::string text = Article();
  std::string out;
  for (auto _ : state) {
    leaf::CallerCharset charset;
    out.clear();
    charset.Encode(text, set, ansi, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_EncodeUtf8(benchmark::State& state) { Encode(state, leaf::CharacterSet::kUtf8, true); }
BENCHMARK(BM_EncodeUtf8);

void BM_EncodeAsciiWithoutAnsi(benchmark::State& state) {
  Encode(state, leaf::CharacterSet::kAscii, false);
}
BENCHMARK(BM_EncodeAsciiWithoutAnsi);

void BM_EncodeCp437WithoutAnsi(benchmark::State& state) {
  Encode(state, leaf::CharacterSet::kCp437, false);
}
BENCHMARK(BM_EncodeCp437WithoutAnsi);

}  // namespace

BENCHMARK_MAIN();
