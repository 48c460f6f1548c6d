#pragma once
// Simulated SPI chips made from what a chip-table record says about a part, and a short list of
// named real parts for tests, benchmarks and the simulated adapter's command line.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sim/sim_spi_chip.h"

namespace fennark::sim {

struct SpiChipDescription {
  std::string name;
  std::string family;  // "ID_SPI1", "ID_SPI2", "ID_SPI22", "ID_SPI24", "ID_SPI25", "ID_SPI3" (+"_18")
  std::uint32_t size = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t signature = 0;  // JEDEC id (three bytes), RES/REMS id (two bytes) or 0
  int statRegCount = 1;
};

// The model of the part the record describes:
// - an EEPROM when the signature is no JEDEC id and the family is "ID_SPI2"/"ID_SPI22", the
//   record has no signature at all, or the signature is Microchip's electronic signature 29
//   (the 1 Mbit 25LC1024 in "ID_SPI1"); the family gives the address form;
// - otherwise a flash whose command set follows the maker byte (EF Winbond, C2 Macronix,
//   01 Spansion, 20 Micron/ST, BF SST, 1F Atmel/Adesto, C8 GigaDevice; others Winbond-like),
//   with SST word program for "ID_SPI3" SST parts and the 4-byte opcodes 13/12 above 16 MiB.
// A wrong family in the record thus builds the real part, which then fails the program's
// frames the way the real part would. Returns null for a record that is no SPI chip or whose
// sizes are none a real part can have (SimSpiChipFault).
std::unique_ptr<SimSpiChip> MakeSimSpiChip(const SpiChipDescription& chip, const SimClock& clock);

// Why a record's part cannot be simulated, in the interface language (0 Russian, 1 English);
// "" when it can: a flash part has whole 256-byte pages up to 256 MiB (2 Gbit), an EEPROM up
// to 512 bytes with one address byte, 64 KiB with two and 512 KiB with three, in whole pages
// of at most 512 bytes (0: 16). The signature has three bytes at most.
std::string SimSpiChipFault(const std::string& family, std::int64_t size, std::int64_t pageSize,
                            std::uint32_t signature, int lang);

const std::vector<SpiChipDescription>& SimSpiChipList();
// Case-insensitive; null when the list has no such part.
const SpiChipDescription* FindSimSpiChip(std::string_view name);

}  // namespace fennark::sim
