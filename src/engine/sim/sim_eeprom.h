#pragma once
// A simulated 24-series I2C EEPROM: device-address forms with block bits, a page buffer that
// wraps inside its page, and a write cycle during which the chip acknowledges nothing.

#include <cstdint>
#include <vector>

#include "engine/eeprom_types.h"
#include "engine/sim/sim_device.h"

namespace fennark::sim {

class SimEeprom24 : public I2cDevice {
 public:
  // Seconds, before busyScale: the datasheets give only this maximum, which the parts are
  // taken to need every time.
  static constexpr double kWriteCycle = 0.005;

  // type: position in EepromTypeIds; base: the device address its pins strap (0xA0 with all
  // address pins low; the bits that carry block bits are not compared).
  SimEeprom24(const SimClock& clock, std::uint8_t type, std::uint32_t pageSize,
              std::uint8_t base = 0xA0);

  // Fault: a byte aimed at this memory address is not acknowledged, whether it is the data
  // byte written there or the word-address byte that completes an address phase to it.
  void RefuseAt(std::uint32_t address) { refuseAt_ = address; }
  bool Busy() const { return clock_.now < busyUntil_; }
  // Write cycles so far.
  std::uint64_t WriteCycles() const { return writeCycles_; }
  // Sequences addressed to the chip during its write cycle that went on past the refused
  // device byte: the bytes or reads that followed were lost. An acknowledge poll (the device
  // byte alone) is no such sequence.
  std::uint64_t IgnoredCommands() const override { return ignoredCommands_; }

  std::vector<std::uint8_t>& Memory() override { return memory_; }
  void Start() override;
  void Stop() override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read(bool ack) override;

 private:
  enum class State { Idle, DeviceByte, BusyDeviceByte, Refused, Dropped, WordAddress, Data, Reading };

  bool OwnDeviceByte(std::uint8_t byte) const {
    return (byte & 0xFE & ~form_.blockMask) == (base_ & ~form_.blockMask);
  }
  void Drop();

  bool Refused(std::uint32_t address) const {
    return refuseAt_ >= 0 && static_cast<std::uint32_t>(refuseAt_) == address;
  }

  const SimClock& clock_;
  EepromForm form_;
  std::uint32_t page_;
  std::uint8_t base_;
  std::vector<std::uint8_t> memory_;
  std::vector<int> pending_;  // the page buffer: -1 = not loaded
  std::uint32_t pageBase_ = 0;
  bool loaded_ = false;
  State state_ = State::Idle;
  std::uint32_t counter_ = 0;   // the chip's address counter
  std::uint32_t building_ = 0;  // address being received
  int wordBytes_ = 0;
  double busyUntil_ = -1;
  std::int64_t refuseAt_ = -1;
  std::uint64_t writeCycles_ = 0;
  std::uint64_t ignoredCommands_ = 0;
};

}  // namespace fennark::sim
