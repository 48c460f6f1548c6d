// Host cost of the simulated SPI chips: the simulated adapter runs them under every SPI test and
// flat-out benchmark, so a byte through a chip model must cost next to nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/sim/sim_spi_parts.h"

namespace {

using fennark::sim::FindSimSpiChip;
using fennark::sim::MakeSimSpiChip;
using fennark::sim::SimClock;
using fennark::sim::SpiDevice;

void Cycle(SpiDevice& chip, std::vector<std::uint8_t>& frame) {
  chip.Select();
  for (std::uint8_t& byte : frame) byte = chip.Transfer(byte);
  chip.Deselect();
}

// 2048-byte blocks read with 13 and four address bytes, as the read worker does above 16 MiB.
void BM_SimSpiFlashBlockRead(benchmark::State& state) {
  SimClock clock;
  auto chip = MakeSimSpiChip(*FindSimSpiChip("W25Q256FV"), clock);
  const std::uint32_t size = static_cast<std::uint32_t>(chip->Memory().size());
  std::vector<std::uint8_t> frame(5 + 2048);
  std::uint32_t address = 0;
  for (auto _ : state) {
    frame[0] = 0x13;
    for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
    Cycle(*chip, frame);
    benchmark::DoNotOptimize(frame.data());
    address = (address + 2048) % size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_SimSpiFlashBlockRead);

// 06, a 256-byte page program and one status poll, the model clock moved past the program.
void BM_SimSpiFlashPageProgram(benchmark::State& state) {
  SimClock clock;
  auto chip = MakeSimSpiChip(*FindSimSpiChip("W25Q64FV"), clock);
  const std::uint32_t size = static_cast<std::uint32_t>(chip->Memory().size());
  std::vector<std::uint8_t> enable{0x06}, program(4 + 256, 0x00), status{0x05, 0xFF};
  std::uint32_t address = 0;
  for (auto _ : state) {
    enable[0] = 0x06;
    Cycle(*chip, enable);
    program[0] = 0x02;
    program[1] = static_cast<std::uint8_t>(address >> 16);
    program[2] = static_cast<std::uint8_t>(address >> 8);
    program[3] = 0x00;
    Cycle(*chip, program);
    clock.now += 0.001;
    status = {0x05, 0xFF};
    Cycle(*chip, status);
    benchmark::DoNotOptimize(status[1]);
    address = (address + 256) % size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_SimSpiFlashPageProgram);

// A 32 MiB chip erase: the model clears the whole array at once.
void BM_SimSpiFlashChipErase32MiB(benchmark::State& state) {
  SimClock clock;
  auto chip = MakeSimSpiChip(*FindSimSpiChip("W25Q256FV"), clock);
  for (auto _ : state) {
    std::vector<std::uint8_t> enable{0x06}, erase{0xC7};
    Cycle(*chip, enable);
    Cycle(*chip, erase);
    clock.now += 100;
    benchmark::DoNotOptimize(chip->Memory().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (32 << 20));
}
BENCHMARK(BM_SimSpiFlashChipErase32MiB)->Unit(benchmark::kMillisecond);

}  // namespace
