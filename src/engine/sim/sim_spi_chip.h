#pragma once
// What every simulated 25-series chip shares: chip-select framing, the busy time of an internal
// operation on the model clock, the write-enable latch, deep power-down and the socket faults.
// The flash and EEPROM models decode their own command sets on top of it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sim/sim_device.h"

namespace fennark::sim {

// The SPI EEPROMs' write cycle and chip erase in seconds of the model clock, before
// SimClock::busyScale. Their datasheets give only these maxima, which the parts are taken to
// need every time. The flash parts' times are their own (SpiFlashPart).
constexpr double kSpiEepromWriteSeconds = 0.005;
constexpr double kSpiEepromEraseSeconds = 0.010;

enum class SpiFault {
  kNone,
  kNoChip,     // empty socket: MISO floats high, every byte reads 0xFF and nothing is stored
  kMisoLow,    // MISO shorted to ground: every byte reads 0x00 while the chip still obeys
  kStuckBusy,  // the busy bit never clears: only status reads are answered
};

class SimSpiChip : public SpiDevice {
 public:
  // An instruction that changes the chip's state takes effect when CS# goes high, and only
  // when the cycle held a whole instruction: a one-byte instruction alone, a register write
  // with exactly its data bytes, a program with at least one data byte. Other frames are
  // dropped, as on real parts (so 50 01 value in one cycle writes nothing).
  void Select() final;
  void Deselect() final;
  std::uint8_t Transfer(std::uint8_t mosi) final;

  // The array, erased = 0xFF. Its size is the chip's size; load an image by copying into it.
  std::vector<std::uint8_t>& Memory() final { return memory_; }

  void SetFault(SpiFault fault) { fault_ = fault; }
  SpiFault Fault() const { return fault_; }

  bool Busy() const;
  bool PoweredDown() const { return poweredDown_; }

  // Cycles the chip received and did not carry out: an instruction the part does not have, one
  // that came while it was busy (other than the status reads it answers) or powered down, one
  // without its write enable or aimed at a protected array, or a frame of the wrong length.
  std::uint64_t IgnoredCommands() const final { return ignoredCommands_; }

 protected:
  // The clock belongs to the adapter and must outlive the chip.
  SimSpiChip(const SimClock& clock, std::size_t size);

  // Byte `index` of the running cycle (0 is the opcode); returns what the chip drives on MISO,
  // 0xFF where it drives nothing. Not called for cycles the chip ignores (busy, powered down).
  virtual std::uint8_t OnByte(std::size_t index, std::uint8_t mosi) = 0;
  // CS# went high after `count` bytes (at least one) of a cycle that was not ignored.
  virtual void OnDeselect(std::size_t count) = 0;
  // The status reads a part still answers during a program, erase or register write.
  virtual bool AnsweredWhileBusy(std::uint8_t opcode) const = 0;

  // Starts a program, erase or register write; the latch clears when it ends unless keepLatch.
  void StartOperation(const BusyTime& time, bool keepLatch = false);
  // BUSY (bit 0) and WEL (bit 1) of status register 1 as they read now.
  std::uint8_t BusyAndLatchBits();
  void EnterPowerDown() { poweredDown_ = true; }
  // The running cycle is dropped (see IgnoredCommands).
  void Ignore() { ++ignoredCommands_; }

  std::uint8_t Opcode() const { return opcode_; }

  const SimClock& clock_;
  std::vector<std::uint8_t> memory_;
  bool wel_ = false;

 private:
  void Settle();

  SpiFault fault_ = SpiFault::kNone;
  bool selected_ = false;
  bool ignored_ = false;
  bool poweredDown_ = false;
  std::size_t count_ = 0;
  std::uint8_t opcode_ = 0;
  double busyUntil_ = 0.0;
  bool latchClearsAtEnd_ = false;
  std::uint64_t ignoredCommands_ = 0;
};

}  // namespace fennark::sim
