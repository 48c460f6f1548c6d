// The SPI workers on the simulated adapter, whole chips through the real packet code. The
// figures that matter are the modelled ones (the adapter runs on its model clock, so they
// repeat): the counters of sim_counters.h (round trips, packets and USB bytes per MiB, where
// the time goes), shift_s (every byte clocked on the bus), and wire_ratio, the time the chip
// work itself needs over the modelled time. For reads that is the SPI shift time of the data at
// 1.5 MHz; for writes the shift time plus the chip's own program time; for the erase the chip's
// erase time. The write benchmarks run with typical chips and with slow ones (every busy time
// at its datasheet maximum).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "flashrom_client.h"
#include "engine/ch341.h"
#include "engine/ch341_packets.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_spi_chip.h"
#include "engine/sim/sim_spi_flash.h"
#include "engine/sim/sim_spi_parts.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"
#include "engine/thread_messages.h"
#include "engine/worker_launch.h"
#include "sim_counters.h"

namespace fennark {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// The window's handling of an erase tick pauses 100 ms; the model clock moves on meanwhile.
constexpr double kTickPause = 0.1;

struct SpiBench {
  explicit SpiBench(const char* chipName, bool slow = false) {
    auto adapter = std::make_unique<sim::SimAdapter>();
    sim = adapter.get();
    sim->Clock().slowChips = slow;
    chip = &static_cast<sim::SimSpiChip&>(
        sim->SetSpi(sim::MakeSimSpiChip(*sim::FindSimSpiChip(chipName), sim->Clock())));
    lib = std::make_unique<Ch341>(std::move(adapter));
    lib->CH341OpenDevice(0);
    dump.assign(chip->Memory().size() + kSpiMaxHeader, 0);
    for (std::size_t i = 0; i < chip->Memory().size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  }

  // Runs the worker to its end; true when it reported success.
  bool Run(WorkerRoutine routine, const char* family, std::uint16_t page) {
    sim->ResetCounters();
    WindowChannel channel;
    NullLog log;
    WorkerLauncher launcher(log);
    WorkerContext context;
    context.Lib = lib.get();
    context.Window = &channel;
    context.DumpBuffer = dump.data();
    context.DumpBufferSize = dump.size();
    const auto size = static_cast<std::uint32_t>(chip->Memory().size());
    if (routine == &EraseSpiThread) {
      launcher.LaunchWithoutBlock(routine, context);
    } else {
      launcher.Launch(routine, context, [&](TThreadParams& p) {
        p.Size = size;
        p.PageSize = page;
        p.ChipStr = family;
      });
    }
    bool done = false;
    bool ok = false;
    while (!done) {
      channel.Wait(std::chrono::milliseconds(100));
      channel.Drain([&](const TMessage& m) {
        if (m.Msg == WM_THREAD_PROGRESS && m.LParam == tsEraseTick) {
          sim->Clock().now += kTickPause;  // the worker waits in its send meanwhile
        } else if (m.Msg == WM_THREAD_ERROR || (m.Msg == WM_THREAD_PROGRESS && m.LParam < 0)) {
          done = true;
          ok = m.LParam == tsReadDone || m.LParam == tsWriteDone || m.LParam == tsEraseDone;
        }
      });
    }
    launcher.WaitForWorkers();
    return ok;
  }

  // chipSeconds: what the chip work itself needs.
  void Report(benchmark::State& state, double chipSeconds) {
    const sim::SimCounters c = sim->Counters();
    bench::ReportSimCounters(state, c, static_cast<double>(chip->Memory().size()));
    state.counters["wire_ratio"] = chipSeconds / c.seconds;
    state.counters["shift_s"] = c.busBytes * 8.0 / ch341::kSpiBitRate;
  }

  double ShiftSeconds() const { return chip->Memory().size() * 8.0 / ch341::kSpiBitRate; }
  // The flash part's busy times, typical or at their maximum as the clock takes them.
  double Busy(sim::BusyTime sim::SpiFlashTimes::*which) const {
    const auto& flash = dynamic_cast<const sim::SimSpiFlash&>(*chip);
    return sim->Clock().Busy(flash.Part().times.*which);
  }

  sim::SimAdapter* sim;
  sim::SimSpiChip* chip;
  std::unique_ptr<Ch341> lib;
  std::vector<std::uint8_t> dump;
};

// Besides: floor_s, what the data need at the least (their shift, and the bus time of the
// full A8 packets that carry them and of their replies), over_floor_pct, how far the read is
// above it, and vs_4KiB_commands, how many times faster it is than one 4 KiB read command an
// exchange (the calibration row's pattern) on the same chip.
void BM_SpiRead16MiB(benchmark::State& state) {
  for (auto _ : state) {
    SpiBench b("W25Q128FV");
    if (!b.Run(&ReadSpiThread, "ID_SPI1", 256)) state.SkipWithError("read failed");
    b.Report(state, b.ShiftSeconds());
    const double size = static_cast<double>(b.chip->Memory().size());
    const double packets = std::ceil(size / (ch341::kPacketSize - 1));
    const double floor = b.ShiftSeconds() + packets * (ch341::UsbTransactionSeconds(ch341::kPacketSize) +
                                                       ch341::UsbTransactionSeconds(ch341::kPacketSize - 1));
    const double seconds = b.sim->Counters().seconds;
    state.counters["floor_s"] = floor;
    state.counters["over_floor_pct"] = (seconds / floor - 1) * 100;
    state.counters["model_seconds_per_8MiB"] = seconds * 8 * kMiB / size;
    const std::vector<std::uint8_t> content(b.dump.begin(), b.dump.begin() + static_cast<std::ptrdiff_t>(size));
    bench::FlashromClient pattern(*sim::FindSimSpiChip("W25Q128FV"), content);
    if (!pattern.Read()) state.SkipWithError("4 KiB commands failed");
    state.counters["vs_4KiB_commands"] = pattern.sim.Counters().seconds / seconds;
  }
}
BENCHMARK(BM_SpiRead16MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Argument 1: slow chips.
void BM_SpiPageWrite16MiB(benchmark::State& state) {
  for (auto _ : state) {
    SpiBench b("W25Q128FV", state.range(0) != 0);
    if (!b.Run(&WriteSpiThread, "ID_SPI1", 256)) state.SkipWithError("write failed");
    const double pages = b.chip->Memory().size() / 256.0;
    b.Report(state, b.ShiftSeconds() + pages * b.Busy(&sim::SpiFlashTimes::pageProgram));
    state.counters["model_seconds_per_4MiB"] = b.sim->Counters().seconds * 4 * kMiB / b.chip->Memory().size();
  }
}
BENCHMARK(BM_SpiPageWrite16MiB)->ArgName("slow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SstAaiWrite2MiB(benchmark::State& state) {
  for (auto _ : state) {
    SpiBench b("SST25VF016B", state.range(0) != 0);
    SpiWriteStatusRegisterSst(*b.lib, 0, 0x00, 0x01);  // powers up protected
    if (!b.Run(&WriteSstThread, "ID_SPI3", 256)) state.SkipWithError("write failed");
    const double words = b.chip->Memory().size() / 2.0;
    b.Report(state, b.ShiftSeconds() + words * b.Busy(&sim::SpiFlashTimes::wordProgram));
  }
}
BENCHMARK(BM_SstAaiWrite2MiB)->ArgName("slow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpiChipErase16MiB(benchmark::State& state) {
  for (auto _ : state) {
    SpiBench b("W25Q128FV");
    if (!b.Run(&EraseSpiThread, nullptr, 0)) state.SkipWithError("erase failed");
    b.Report(state, b.Busy(&sim::SpiFlashTimes::chipErasePerMiB) * b.chip->Memory().size() / kMiB);
  }
}
BENCHMARK(BM_SpiChipErase16MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fennark
