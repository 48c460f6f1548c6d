#include "engine/sim/sim_spi_chip.h"

namespace fennark::sim {

namespace {
constexpr std::uint8_t kReleasePowerDown = 0xAB;
}

SimSpiChip::SimSpiChip(const SimClock& clock, std::size_t size)
    : clock_(clock), memory_(size, 0xFF), busyUntil_(clock.now) {}

void SimSpiChip::Select() {
  selected_ = true;
  ignored_ = false;
  count_ = 0;
}

void SimSpiChip::Deselect() {
  if (!selected_) return;
  selected_ = false;
  if (count_ == 0) return;
  if (ignored_) return Ignore();
  if (poweredDown_) {
    // Only the release command gets through a powered-down chip.
    poweredDown_ = false;
    return;
  }
  OnDeselect(count_);
}

std::uint8_t SimSpiChip::Transfer(std::uint8_t mosi) {
  if (fault_ == SpiFault::kNoChip || !selected_) return 0xFF;
  const std::size_t index = count_++;
  if (index == 0) {
    Settle();
    opcode_ = mosi;
    ignored_ = poweredDown_ ? mosi != kReleasePowerDown : Busy() && !AnsweredWhileBusy(mosi);
  }
  const std::uint8_t miso = ignored_ ? 0xFF : OnByte(index, mosi);
  return fault_ == SpiFault::kMisoLow ? 0x00 : miso;
}

bool SimSpiChip::Busy() const {
  return fault_ == SpiFault::kStuckBusy || clock_.now < busyUntil_;
}

void SimSpiChip::StartOperation(const BusyTime& time, bool keepLatch) {
  busyUntil_ = clock_.now + clock_.Busy(time);
  latchClearsAtEnd_ = !keepLatch;
}

void SimSpiChip::Settle() {
  if (latchClearsAtEnd_ && !Busy()) {
    wel_ = false;
    latchClearsAtEnd_ = false;
  }
}

std::uint8_t SimSpiChip::BusyAndLatchBits() {
  Settle();
  return (Busy() ? 0x01 : 0x00) | (wel_ ? 0x02 : 0x00);
}

}  // namespace fennark::sim
