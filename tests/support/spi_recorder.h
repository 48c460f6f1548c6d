#pragma once
// An SPI device in front of a simulated chip (or an empty socket) that records what the chip
// saw: one entry per chip-select cycle with the first bytes the host sent and the cycle's
// length. Frames are checked against it rather than against the code that built them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sim/sim_spi_chip.h"
#include "engine/sim/sim_spi_parts.h"
#include "support/sim_rig.h"

namespace fennark::testing {

using Bytes = std::vector<std::uint8_t>;

struct SpiCycle {
  Bytes head;  // the first kSpiKept bytes sent
  std::size_t length = 0;
};

constexpr std::size_t kSpiKept = 16;

class RecordingSpi : public sim::SpiDevice {
 public:
  // No inner device: an empty socket, MISO floats high.
  explicit RecordingSpi(std::unique_ptr<sim::SpiDevice> inner = nullptr) : inner_(std::move(inner)) {}

  void Select() override;
  void Deselect() override;
  std::uint8_t Transfer(std::uint8_t mosi) override;
  std::vector<std::uint8_t>& Memory() override { return inner_ ? inner_->Memory() : none_; }
  std::vector<std::uint8_t> NonVolatileRegisters() const override {
    return inner_ ? inner_->NonVolatileRegisters() : std::vector<std::uint8_t>{};
  }
  void SetNonVolatileRegisters(const std::vector<std::uint8_t>& bits) override {
    if (inner_) inner_->SetNonVolatileRegisters(bits);
  }
  std::uint64_t IgnoredCommands() const override { return inner_ ? inner_->IgnoredCommands() : 0; }

  std::vector<SpiCycle> Cycles();
  // The heads alone.
  std::vector<Bytes> Heads();
  void Forget();

 private:
  std::unique_ptr<sim::SpiDevice> inner_;
  std::vector<std::uint8_t> none_;
  std::mutex mu_;
  std::vector<SpiCycle> cycles_;
  bool selected_ = false;
};

// A chip behind the recorder on the rig's adapter.
struct SpiSocket {
  RecordingSpi* recorder = nullptr;
  sim::SimSpiChip* chip = nullptr;  // null for an empty socket
};

// The built-in part of that name (a failure when there is none), a chip made from a
// description, or an empty socket.
SpiSocket AttachSpi(SimRig& rig, const std::string& name);
SpiSocket AttachSpi(SimRig& rig, const sim::SpiChipDescription& description);
SpiSocket AttachEmptySpi(SimRig& rig);

// How many cycles begin with these bytes.
std::size_t CountStarting(const std::vector<SpiCycle>& cycles, const Bytes& start);

}  // namespace fennark::testing
