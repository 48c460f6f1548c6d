// 32 MiB images: Intel HEX write and read (against objcopy on the same data), CRC-32
// (against zlib), the view's compare and blank check, and a search that hits near the end.
#include "bench_support.h"
#include "buffer/buffer_logic.h"
#include "buffer/crc.h"
#include "buffer/hex_document.h"
#include "buffer/intel_hex.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace fennark {
namespace {

using bench::Image;
using bench::kImage;
using bench::QuietHost;

// Files go to memory-backed storage where there is one, so that both sides are timed on
// the conversion rather than on the disk (ours also syncs its file before the rename).
std::string TempPath(const char* name) {
  static const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return dir + "/fennark_bench_" + std::to_string(::getpid()) + "_" + name;
}

// Files shared by the benchmarks of one run: the image as raw bytes and as our Intel HEX.
struct Files {
  std::string bin = TempPath("image.bin");
  std::string hex = TempPath("image.hex");
  Files() {
    std::FILE* f = std::fopen(bin.c_str(), "wb");
    std::fwrite(Image().data(), 1, Image().size(), f);
    std::fclose(f);
    WriteIntelHex(hex.c_str(), Image().data(), kImage);
  }
  ~Files() {
    std::remove(bin.c_str());
    std::remove(hex.c_str());
  }
};

const Files& SharedFiles() {
  static const Files files;
  return files;
}

// Best wall time of a shell command over a few runs, in seconds; negative when it fails.
double TimeCommand(const std::string& command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (best < 0 || s < best) best = s;
  }
  return best;
}

// Runs body in the benchmark loop and reports the mean time of ours against the command.
template <typename Body>
void AgainstCommand(benchmark::State& state, const std::string& command, Body body) {
  const double theirs = TimeCommand(command);
  double ours = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  ours /= static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
  if (theirs > 0) {
    state.counters["objcopy_ms"] = theirs * 1e3;
    state.counters["vs_objcopy"] = theirs / ours;
  }
}

void BM_IntelHexWrite(benchmark::State& state) {
  const Files& files = SharedFiles();
  const std::string out = TempPath("write.hex");
  AgainstCommand(state, "objcopy -I binary -O ihex " + files.bin + " " + TempPath("objcopy.hex"), [&] {
    if (WriteIntelHex(out.c_str(), Image().data(), kImage) != 1) state.SkipWithError("write failed");
  });
  std::remove(out.c_str());
  std::remove(TempPath("objcopy.hex").c_str());
}
BENCHMARK(BM_IntelHexWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IntelHexRead(benchmark::State& state) {
  const Files& files = SharedFiles();
  std::vector<std::uint8_t> dest(DumpBufferSize);
  AgainstCommand(state, "objcopy -I ihex -O binary " + files.hex + " " + TempPath("objcopy.bin"), [&] {
    std::uint32_t n = 0;
    if (ReadIntelHex(files.hex.c_str(), dest.data(), &n) != 1 || n != kImage) state.SkipWithError("read failed");
  });
  std::remove(TempPath("objcopy.bin").c_str());
}
BENCHMARK(BM_IntelHexRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CRC32(kImage, Image().data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, Image().data(), kImage));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

void BM_Crc16(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CRC16(kImage, Image().data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);

struct Workspace {
  BufferState state;
  HexDocument view;
  QuietHost host;
  NullLog log;
  BufferLogic logic{state, view, host, log};
  Workspace() {
    std::memcpy(state.DumpBuffer.data(), Image().data(), kImage);
    logic.HexEditorUpdate(state.DumpBuffer.data(), kImage, false, false);
  }
};

void BM_Compare(benchmark::State& state) {
  Workspace w;
  w.state.DumpBuffer[kImage - 5] ^= 1;  // the chip differs in one byte near the end
  for (auto _ : state) {
    w.state.CompareBuffer.clear();
    w.logic.HexEditorUpdate(w.state.DumpBuffer.data(), kImage, true, false);
  }
  if (w.state.CompareBuffer.size() != 1) state.SkipWithError("wrong difference count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

void BM_BlankCheck(benchmark::State& state) {
  Workspace w;
  std::memset(w.state.DumpBuffer.data(), 0xFF, kImage);  // an erased chip: the whole image is read
  for (auto _ : state) w.logic.HexEditorUpdate(w.state.DumpBuffer.data(), kImage, false, true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_BlankCheck)->Unit(benchmark::kMillisecond);

void BM_LoadView(benchmark::State& state) {
  Workspace w;
  for (auto _ : state) w.logic.HexEditorUpdate(w.state.DumpBuffer.data(), kImage, false, false);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_LoadView)->Unit(benchmark::kMillisecond);

void BM_SearchNearEnd(benchmark::State& state) {
  Workspace w;
  const std::size_t at = kImage - 1000;
  std::string text;
  for (std::size_t i = at; i < at + 8; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", w.view.Data()[i]);
    text += pair;
  }
  for (auto _ : state) {
    w.view.SetCursorPos(0);
    w.logic.SBFindClick(text, 0);
  }
  if (w.view.SelStart() != at) state.SkipWithError("pattern not found");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_SearchNearEnd)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fennark
