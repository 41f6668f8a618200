// Command-line face of the archive service, for the interop tests and the
// benchmarks:
//   lzh_tool a ARCHIVE MASK...     add (creates the archive when missing)
//   lzh_tool x ARCHIVE DIR [MASK...]  extract (all members without masks)
//   lzh_tool l ARCHIVE             list: name method packed original crc date time
//   lzh_tool bench FILE REPS [PRUNE]  -lh1- coding in memory: "packed N",
//                                  "encode_mbps R", "decode_mbps R" (best run);
//                                  PRUNE sets the coder's PrunePercent (-1:
//                                  every position searched)
// Prints "status N" on standard error and exits 0 only for status 0.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/lh1_decoder.h"
#include "platform/archive/lh1_encoder.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: lzh_tool a ARCHIVE MASK... | x ARCHIVE DIR [MASK...] | l ARCHIVE\n");
  return 2;
}

int Finish(const leaf::ArchiveService& a) {
  std::fprintf(stderr, "status %u\n", a.Status());
  return a.Status() == 0 ? 0 : 1;
}

int Bench(const char* file, int reps, const char* prune) {
  leaf::lh1::EncoderOptions options;
  if (prune) options.PrunePercent = std::atoi(prune);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> packed, back(data.size());
  double bestEnc = 1e9, bestDec = 1e9;
  for (int r = 0; r < reps; ++r) {
    packed.clear();
    auto t0 = std::chrono::steady_clock::now();
    leaf::lh1::Encoder enc(
        [&](const uint8_t* p, size_t n) {
          packed.insert(packed.end(), p, p + n);
          return true;
        },
        options);
    for (size_t i = 0; i < data.size(); i += 16384) enc.Write(data.data() + i, std::min<size_t>(16384, data.size() - i));
    enc.Finish();
    auto t1 = std::chrono::steady_clock::now();
    size_t off = 0, got = 0;
    leaf::lh1::Decoder dec(
        [&](uint8_t* p, size_t cap) {
          size_t n = std::min(cap, packed.size() - off);
          std::memcpy(p, packed.data() + off, n);
          off += n;
          return n;
        },
        packed.size(), data.size());
    while (size_t n = dec.Read(back.data() + got, std::min<size_t>(16384, back.size() - got))) got += n;
    auto t2 = std::chrono::steady_clock::now();
    if (back != data) {
      std::fprintf(stderr, "round trip differs\n");
      return 1;
    }
    bestEnc = std::min(bestEnc, std::chrono::duration<double>(t1 - t0).count());
    bestDec = std::min(bestDec, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("packed %zu\nencode_mbps %.2f\ndecode_mbps %.2f\n", packed.size(), data.size() / 1e6 / bestEnc,
              data.size() / 1e6 / bestDec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  if (cmd == "bench") return Bench(argv[2], argc > 3 ? std::atoi(argv[3]) : 3, argc > 4 ? argv[4] : nullptr);
  std::string archive = argv[2];
  leaf::ArchiveService a;
  a.SetStoreWithoutDirectory(true);
  bool quiet = std::getenv("LZH_TOOL_PROGRESS") == nullptr;
  if (!quiet) {
    a.SetNameCallback([](const std::string& n) { std::fprintf(stderr, "name %s\n", n.c_str()); });
    a.SetProgressCallback([](int32_t d, int32_t t) {
      std::fprintf(stderr, "progress %d %d\n", d, t);
      return true;
    });
  }
  leaf::FileMaskList masks;
  if (cmd == "a") {
    if (argc < 4) return Usage();
    for (int i = 3; i < argc; ++i) masks.Add(argv[i]);
    struct stat sb;
    if (::stat(archive.c_str(), &sb) == 0) {
      a.Open(archive);
      if (a.Status() != 0) {
        // An empty stand-in is fine to add to; anything else is reported.
        if (sb.st_size > 1) return Finish(a);
      }
    } else {
      a.Create(archive);
    }
    a.AddFiles(masks);
    return Finish(a);
  }
  if (cmd == "x") {
    if (argc < 4) return Usage();
    for (int i = 4; i < argc; ++i) masks.Add(argv[i]);
    if (argc == 4) masks.Add("*.*");
    a.Open(archive);
    if (a.Status() != 0) return Finish(a);
    a.Extract(masks, argv[3]);
    int rc = Finish(a);
    a.Close();
    return rc;
  }
  if (cmd == "l") {
    a.Open(archive);
    if (a.Status() != 0) return Finish(a);
    for (const auto& m : a.List())
      std::printf("%s %s %u %u %04x %u %u\n", m.Name.c_str(), m.Method.c_str(), m.PackedSize, m.OriginalSize,
                  m.Crc, m.DosDate, m.DosTime);
    return Finish(a);
  }
  return Usage();
}
