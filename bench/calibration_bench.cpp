// The simulated adapter held against published measurements of real CH341A adapters on a
// W25Q32 (4 MiB): a read takes 33.0 to 38.4 s in every tool, flashrom's write 132.7 s and the
// fastest GUI tool's 97.5 s. The rows replay the simplest client's traffic, flashrom's
// (flashrom_client.h): reads of 4 KiB a command, each its own exchange. A write first reads the
// old contents so (a blank chip, which needs no erase), then programs each page.
// Counters besides those of sim_counters.h: published_s, the real figure, and off_pct, how far
// the model is from it (from the nearer end of a range); the write row also has read_s and
// program_s, the model's time for its two parts, and program_off_pct, the programming alone
// against the fastest GUI tool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "flashrom_client.h"
#include "sim_counters.h"

namespace fennark {
namespace {

using bench::FlashromClient;

constexpr std::uint32_t kSize = 4 * 1024 * 1024;
const sim::SpiChipDescription kW25Q32{"W25Q32FV", "ID_SPI1", kSize, 256, 0xEF4016, 3};

std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> data(kSize);
  for (std::uint32_t i = 0; i < kSize; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
  return data;
}

// How far the model is from the published range, in percent; 0 inside it.
double OffPercent(double model, double low, double high) {
  if (model < low) return (model - low) / low * 100;
  if (model > high) return (model - high) / high * 100;
  return 0;
}

void BM_CalibrationFlashromRead4MiB(benchmark::State& state) {
  for (auto _ : state) {
    FlashromClient client(kW25Q32, Pattern());
    if (!client.Read()) state.SkipWithError("read failed");
    const sim::SimCounters c = client.sim.Counters();
    bench::ReportSimCounters(state, c, kSize);
    state.counters["model_seconds_per_8MiB"] = c.seconds * 2;
    state.counters["published_s"] = 33.0;  // to 38.4
    state.counters["off_pct"] = OffPercent(c.seconds, 33.0, 38.4);
  }
}
BENCHMARK(BM_CalibrationFlashromRead4MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalibrationFlashromWrite4MiB(benchmark::State& state) {
  for (auto _ : state) {
    // A blank chip: flashrom reads it, finds nothing to erase, and programs it.
    FlashromClient client(kW25Q32, std::vector<std::uint8_t>(kSize, 0xFF));
    if (!client.Read()) state.SkipWithError("read failed");
    const double read = client.sim.Counters().seconds;
    if (!client.Program(Pattern())) state.SkipWithError("write failed");
    const sim::SimCounters c = client.sim.Counters();
    bench::ReportSimCounters(state, c, kSize);
    state.counters["read_s"] = read;
    state.counters["program_s"] = c.seconds - read;
    state.counters["published_s"] = 132.7;
    state.counters["off_pct"] = OffPercent(c.seconds, 132.7, 132.7);
    state.counters["program_off_pct"] = OffPercent(c.seconds - read, 97.5, 97.5);
  }
}
BENCHMARK(BM_CalibrationFlashromWrite4MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fennark
