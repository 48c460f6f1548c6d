// The simulated SPI chips under arbitrary chip-select cycles and clock steps: no fault of
// memory, the array keeps its size, and once the clock has run on every chip is ready again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/sim/sim_spi_parts.h"

using namespace fennark::sim;

namespace {

std::uint8_t Exchange(SpiDevice& chip, const std::vector<std::uint8_t>& frame, std::size_t answer) {
  chip.Select();
  std::uint8_t last = 0xFF;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint8_t miso = chip.Transfer(frame[i]);
    if (i == answer) last = miso;
  }
  chip.Deselect();
  return last;
}

}  // namespace

// data[0]: the part; data[1]: the fault; then cycles: a header byte (bits 0-5 the length,
// bits 6-7 how far the clock moves afterwards) and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& parts = SimSpiChipList();
  SimClock clock;
  clock.busyScale = 1e-3;
  // Parts up to 16 MiB behave alike at 64 KiB, which keeps the runs fast.
  SpiChipDescription part = parts[data[0] % parts.size()];
  if (part.size <= (16u << 20)) part.size = std::min(part.size, 64u << 10);
  auto chip = MakeSimSpiChip(part, clock);
  if (!chip) std::abort();
  const std::size_t bytes = chip->Memory().size();
  chip->SetFault(static_cast<SpiFault>(data[1] % 4));

  static const double kSteps[4] = {0.0, 1e-6, 1e-3, 10.0};
  std::vector<std::uint8_t> frame;
  for (std::size_t i = 2; i < size;) {
    const std::uint8_t header = data[i++];
    const std::size_t n = header & 0x3F;
    frame.assign(data + i, data + std::min(size, i + n));
    i += frame.size();
    Exchange(*chip, frame, 0);
    clock.now += kSteps[header >> 6];
  }
  if (chip->Memory().size() != bytes) std::abort();

  chip->SetFault(SpiFault::kNone);
  clock.now += 1e6;
  Exchange(*chip, {0xAB}, 0);  // out of deep power-down
  if (Exchange(*chip, {0x05, 0xFF}, 1) & 0x01) std::abort();
  return 0;
}
