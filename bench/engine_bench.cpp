// The I2C paths on the simulated adapter. Real time is what the CPU needs; the figures that
// matter are the counters (sim_counters.h): modelled seconds, round trips, packets and USB bytes
// per MiB, where the time goes, and wire_ratio, the time the data alone need on the bus divided
// by the modelled time. bus_s: 9 clocks a byte on the bus, without START and STOP;
// stream_wait_s holds the writes' write cycles.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/log.h"
#include "engine/ch341.h"
#include "engine/eeprom_types.h"
#include "engine/i2c_bus.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_eeprom.h"
#include "engine/thread_messages.h"
#include "engine/worker_launch.h"
#include "sim_counters.h"

namespace fennark {
namespace {

constexpr std::uint8_t kType = 9;  // 24C512
constexpr std::uint32_t kSize = 65536;
constexpr std::uint32_t kPage = 128;
constexpr unsigned kSpeed = 2;  // 400 kHz

struct Bench {
  Bench() {
    auto adapter = std::make_unique<sim::SimAdapter>();
    sim = adapter.get();
    chip = &static_cast<sim::SimEeprom24&>(
        sim->AddI2c(std::make_unique<sim::SimEeprom24>(sim->Clock(), kType, kPage)));
    lib = std::make_unique<Ch341>(std::move(adapter));
    lib->CH341OpenDevice(0);
    lib->CH341SetStream(0, kSpeed);
    sim->ResetCounters();
  }

  // Runs a worker to its end, draining its messages here.
  bool RunWorker(WorkerRoutine routine, std::vector<std::uint8_t>& dump) {
    WindowChannel channel;
    NullLog log;
    WorkerLauncher launcher(log);
    WorkerContext context;
    context.Lib = lib.get();
    context.Window = &channel;
    context.PageSize = kPage;
    context.DumpBuffer = dump.data();
    context.DumpBufferSize = dump.size();
    launcher.Launch(routine, context, [&](TThreadParams& p) {
      p.Size = kSize;
      p.EepromType = kType;
      p.ChipStr = "24C512";
      p.Buffer = dump.data();
    });
    bool done = false;
    bool ok = false;
    while (!done) {
      channel.Wait(std::chrono::milliseconds(100));
      channel.Drain([&](const TMessage& m) {
        if (m.Msg == WM_THREAD_ERROR || (m.Msg == WM_THREAD_PROGRESS && m.LParam < 0)) {
          done = true;
          ok = m.Msg == WM_THREAD_PROGRESS && (m.LParam == tsReadDone || m.LParam == tsWriteDone);
        }
      });
    }
    launcher.WaitForWorkers();
    return ok;
  }

  void Report(benchmark::State& state) {
    const sim::SimCounters c = sim->Counters();
    const double wire = kSize * 9.0 / 400000.0;
    bench::ReportSimCounters(state, c, kSize);
    state.counters["bus_s"] = c.busBytes * 9.0 / 400000.0;
    state.counters["wire_ratio"] = wire / c.seconds;
  }

  sim::SimAdapter* sim;
  sim::SimEeprom24* chip;
  std::unique_ptr<Ch341> lib;
};

void BM_FastRead24C512(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kSize);
  for (auto _ : state) {
    Bench b;
    if (!b.lib->CH341ReadEEPROM(0, kType, 0, kSize, buffer.data())) state.SkipWithError("read failed");
    b.Report(state);
  }
}
BENCHMARK(BM_FastRead24C512)->Unit(benchmark::kMillisecond);

void BM_AckTestRead24C512(benchmark::State& state) {
  std::vector<std::uint8_t> dump(kSize);
  for (auto _ : state) {
    Bench b;
    if (!b.RunWorker(&ReadI2cThread, dump)) state.SkipWithError("read failed");
    b.Report(state);
  }
}
BENCHMARK(BM_AckTestRead24C512)->Unit(benchmark::kMillisecond);

void BM_FastWrite24C512(benchmark::State& state) {
  std::vector<std::uint8_t> data(kSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) {
    Bench b;
    if (!b.lib->CH341WriteEEPROM(0, kType, 0, kSize, data.data())) state.SkipWithError("write failed");
    b.Report(state);
  }
}
BENCHMARK(BM_FastWrite24C512)->Unit(benchmark::kMillisecond);

void BM_AckTestWrite24C512(benchmark::State& state) {
  std::vector<std::uint8_t> dump(kSize);
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) {
    Bench b;
    if (!b.RunWorker(&WriteI2cThread, dump)) state.SkipWithError("write failed");
    b.Report(state);
  }
}
BENCHMARK(BM_AckTestWrite24C512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fennark
