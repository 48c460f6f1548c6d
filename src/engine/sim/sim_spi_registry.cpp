// The simulated SPI chips in the registry that "sim:CHIP" and chip-table records use.

#include "engine/sim/sim_chips.h"
#include "engine/sim/sim_spi_parts.h"

namespace fennark::sim {

// Hooks the SPI models into the registry in two steps: a maker and a fault check for the SPI bus,
// then the named parts.
void RegisterSpiSimChips(SimChipRegistry& registry) {
  registry.AddMaker(
      ChipBus::Spi,
      [](const SimChipDesc& desc, const SimClock& clock) {
        SimChip chip;
        // Null when SimSpiChipFault refuses the record, which leaves chip.spi empty.
        chip.spi = MakeSimSpiChip({desc.name, desc.family, static_cast<std::uint32_t>(desc.size),
                                   static_cast<std::uint32_t>(desc.pageSize), desc.signature, desc.statRegCount},
                                  clock);
        return chip;
      },
      [](const SimChipDesc& desc, int lang) {
        return SimSpiChipFault(desc.family, desc.size, desc.pageSize, desc.signature, lang);
      });
  // Family and signature choose the model: 25LC040, with ID_SPI22 and signature 0, describes an
  // EEPROM with one address byte.
  for (const SpiChipDescription& part : SimSpiChipList()) {
    registry.AddChip({part.name, part.family, part.size, part.pageSize, part.signature,
                      part.statRegCount});
  }
}

}  // namespace fennark::sim
