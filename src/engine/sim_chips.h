#pragma once
// Simulated chips made from a description, as a chip-table record gives it, and the built-in
// names that "sim:CHIP" accepts. Chip models of each bus register their maker here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chipbase/chip_families.h"
#include "engine/sim_device.h"

namespace fennark::sim {

struct SimChipDesc {
  std::string name;       // "24C02", "W25Q64FV"
  std::string family;     // the chip-table family: "ID_24C02", "ID_SPI1", ...
  std::uint32_t size = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t signature = 0;  // JEDEC id (three bytes), RES/REMS id (two bytes) or 0
  int statRegCount = 1;
};

// A made chip: one of the two devices is set.
struct SimChip {
  std::unique_ptr<I2cDevice> i2c;
  std::unique_ptr<SpiDevice> spi;
  explicit operator bool() const { return i2c || spi; }
};

using SimChipMaker = std::function<SimChip(const SimChipDesc&, const SimClock&)>;

class SimChipRegistry {
 public:
  // The registry with every chip model of the program registered.
  static SimChipRegistry& Instance();

  // maker builds the chips of the families on bus.
  void AddMaker(ChipBus bus, SimChipMaker maker);
  void AddChip(SimChipDesc desc);

  // Case-insensitive; nullptr when unknown.
  const SimChipDesc* FindChip(const std::string& name) const;
  std::vector<std::string> ChipNames() const;

  // Empty when no maker takes the family.
  SimChip Make(const SimChipDesc& desc, const SimClock& clock) const;

 private:
  std::vector<std::pair<ChipBus, SimChipMaker>> makers_;
  std::vector<SimChipDesc> chips_;
};

// Each chip model's registration (its maker and its built-in names).
void RegisterEepromSimChips(SimChipRegistry& registry);
void RegisterSpiSimChips(SimChipRegistry& registry);

}  // namespace fennark::sim
