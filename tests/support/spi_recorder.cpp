/*
 * Opens a new cycle at each select, adds the bytes sent until deselect, and passes every call on
 * to the inner device if there is one. The attach functions make a chip or none, wrap it in a
 * recorder, hand that to the rig's adapter and return raw pointers to both, which do not own them.
 */
#include "support/spi_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fennark::testing {

void RecordingSpi::Select() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    selected_ = true;
    cycles_.emplace_back();
  }
  if (inner_) inner_->Select();
}

void RecordingSpi::Deselect() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    selected_ = false;
  }
  if (inner_) inner_->Deselect();
}

std::uint8_t RecordingSpi::Transfer(std::uint8_t mosi) {
  // The adapter calls in under its own lock, one exchange at a time, and the cycle is only
  // read once it has ended: the bytes need no lock of their own.
  if (selected_) {
    SpiCycle& cycle = cycles_.back();
    // A 260-byte cycle keeps its first 16 bytes here, while its length still counts to 260.
    if (cycle.head.size() < kSpiKept) cycle.head.push_back(mosi);
    ++cycle.length;
  }
  return inner_ ? inner_->Transfer(mosi) : std::uint8_t{0xFF};
}

std::vector<SpiCycle> RecordingSpi::Cycles() {
  std::lock_guard<std::mutex> lock(mu_);
  return cycles_;
}

std::vector<Bytes> RecordingSpi::Heads() {
  std::vector<Bytes> heads;
  // Cycles() takes the lock and returns a copy, so taking mu_ in this method as well would
  // deadlock.
  for (const SpiCycle& cycle : Cycles()) heads.push_back(cycle.head);
  return heads;
}

void RecordingSpi::Forget() {
  std::lock_guard<std::mutex> lock(mu_);
  cycles_.clear();
}

namespace {

SpiSocket Attach(SimRig& rig, std::unique_ptr<sim::SimSpiChip> chip) {
  SpiSocket socket;
  socket.chip = chip.get();
  auto recorder = std::make_unique<RecordingSpi>(std::move(chip));
  socket.recorder = recorder.get();
  rig.sim->SetSpi(std::move(recorder));
  return socket;
}

}  // namespace

SpiSocket AttachSpi(SimRig& rig, const std::string& name) {
  const sim::SpiChipDescription* description = sim::FindSimSpiChip(name);
  if (!description) {
    ADD_FAILURE() << "no built-in part " << name;
    // The failure does not stop the test, so the caller still gets a working recorder, but with a
    // null chip.
    return AttachEmptySpi(rig);
  }
  return AttachSpi(rig, *description);
}

SpiSocket AttachSpi(SimRig& rig, const sim::SpiChipDescription& description) {
  auto chip = sim::MakeSimSpiChip(description, rig.sim->Clock());
  EXPECT_NE(chip, nullptr) << description.name;
  return Attach(rig, std::move(chip));
}

SpiSocket AttachEmptySpi(SimRig& rig) { return Attach(rig, nullptr); }

std::size_t CountStarting(const std::vector<SpiCycle>& cycles, const Bytes& start) {
  return static_cast<std::size_t>(std::count_if(cycles.begin(), cycles.end(), [&](const SpiCycle& c) {
    // The size test keeps std::equal from reading past a shorter head. A start longer than
    // kSpiKept therefore matches no cycle, and an empty one matches them all.
    return c.head.size() >= start.size() && std::equal(start.begin(), start.end(), c.head.begin());
  }));
}

}  // namespace fennark::testing
