#pragma once
// Simulated chips made from a description, as a chip-table record gives it, and the built-in
// names that "sim:CHIP" accepts. Chip models of each bus register their maker here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chipbase/chip_families.h"
#include "engine/sim/sim_device.h"

namespace fennark::sim {

struct SimChipDesc {
  std::string name;       // "24C02", "W25Q64FV"
  std::string family;     // the chip-table family: "ID_24C02", "ID_SPI1", ...
  // As a record holds them, whatever they are: the simulator checks them before it builds.
  std::int64_t size = 0;
  std::int64_t pageSize = 0;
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
// Why the chips of one bus cannot be made from desc, in the interface language (0 Russian,
// 1 English): a size no real part of the family has. "" when they can.
using SimChipCheck = std::function<std::string(const SimChipDesc&, int lang)>;
// The fault of a family no model takes.
std::string NoModelFor(const std::string& family, int lang);

class SimChipRegistry {
 public:
  // The registry with every chip model of the program registered.
  static SimChipRegistry& Instance();

  // maker builds the chips of the families on bus, from descriptions check lets pass.
  void AddMaker(ChipBus bus, SimChipMaker maker, SimChipCheck check);
  void AddChip(SimChipDesc desc);

  // Case-insensitive; nullptr when unknown.
  const SimChipDesc* FindChip(const std::string& name) const;
  std::vector<std::string> ChipNames() const;

  // Why desc cannot be made (its bus's check, or no maker for the family); "" when it can.
  std::string Fault(const SimChipDesc& desc, int lang) const;
  // Empty when Fault is not "".
  SimChip Make(const SimChipDesc& desc, const SimClock& clock) const;

 private:
  struct Maker {
    ChipBus bus;
    SimChipMaker make;
    SimChipCheck check;
  };
  const Maker* MakerFor(const std::string& family) const;

  std::vector<Maker> makers_;
  std::vector<SimChipDesc> chips_;
};

// Each chip model's registration (its maker and its built-in names).
void RegisterEepromSimChips(SimChipRegistry& registry);
void RegisterSpiSimChips(SimChipRegistry& registry);

}  // namespace fennark::sim
