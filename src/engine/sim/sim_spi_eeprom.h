#pragma once
// Simulated 25-series SPI EEPROM (25LC/25AA, AT25, M95 style): byte-writable array, a page
// buffer that wraps inside its page, a write cycle with the busy bit, and the BP1:BP0 map
// (none, upper quarter, upper half, all). No JEDEC id: 9F is not answered.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sim/sim_spi_chip.h"

namespace fennark::sim {

struct SpiEepromPart {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t pageSize = 16;
  // 1: the 9-bit form of 512-byte parts, address bit 8 in opcode bit 3 (03/0B read, 02/0A
  // write); 2: 16-bit addresses; 3: 24-bit addresses.
  int addressBytes = 2;
  // Electronic signature after AB and three address bytes (the 1 Mbit Microchip parts), which
  // also have deep power-down (B9); 0: neither.
  std::uint8_t signature = 0;
  bool chipErase = false;  // C7
};

class SimSpiEeprom : public SimSpiChip {
 public:
  SimSpiEeprom(const SpiEepromPart& part, const SimClock& clock);

  const SpiEepromPart& Part() const { return part_; }

  // WPEN, BP1 and BP0 are non-volatile.
  std::vector<std::uint8_t> NonVolatileRegisters() const override { return {status_}; }
  void SetNonVolatileRegisters(const std::vector<std::uint8_t>& bits) override;

 private:
  enum class Cmd { kIgnore, kSingle, kStatus, kWriteStatus, kRead, kWrite, kSignature };

  std::uint8_t OnByte(std::size_t index, std::uint8_t mosi) override;
  void OnDeselect(std::size_t count) override;
  bool AnsweredWhileBusy(std::uint8_t opcode) const override;

  void Begin(std::uint8_t opcode);
  void Expect(Cmd cmd, std::size_t addressBytes = 0);
  std::uint32_t ProtectedFrom() const;
  std::uint8_t WritableStatus() const;
  void WritePage();

  SpiEepromPart part_;
  std::uint8_t status_ = 0;

  // The running cycle.
  Cmd cmd_ = Cmd::kIgnore;
  std::size_t addressBytes_ = 0;
  std::uint32_t address_ = 0;
  std::uint32_t highAddress_ = 0;  // address bit 8 from the opcode of the 9-bit form
  std::uint8_t value_ = 0;
  std::vector<int> page_;  // -1: not loaded in this cycle
};

}  // namespace fennark::sim
