#pragma once
// The 24-series EEPROM types the adapter library and the I2C layer know: the type number is the
// position of the chip family in EepromTypeIds, and each type has its own address form (the
// family's row in the chip families).

#include <cstddef>
#include <cstdint>
#include <string>

#include "chipbase/chip_families.h"

namespace fennark {

constexpr std::uint8_t kEepromTypeCount = static_cast<std::uint8_t>(EepromTypeIds.size());
// Not a 24-series family the library knows.
constexpr std::uint8_t kEepromTypeUnknown = kEepromTypeCount;

// Position of family in EepromTypeIds (exact match), kEepromTypeUnknown when absent.
std::uint8_t EepromTypeOf(const std::string& family);

// nullptr for a type that is not in the table.
const EepromForm* EepromFormOf(std::uint32_t type);

// The device byte of a write (address phase) to address.
inline std::uint8_t EepromDeviceByte(const EepromForm& form, std::uint8_t base,
                                     std::uint32_t address) {
  if (!form.blockShift) return base;
  return static_cast<std::uint8_t>(base | ((address >> form.blockShift) & form.blockMask));
}

// The address phase of address into out: the device byte, then the word address most
// significant first; returns its length (2 or 3).
inline std::size_t EepromAddressPhase(const EepromForm& form, std::uint8_t base,
                                      std::uint32_t address, std::uint8_t* out) {
  std::size_t n = 0;
  out[n++] = EepromDeviceByte(form, base, address);
  if (form.addressBytes == 2) out[n++] = static_cast<std::uint8_t>(address >> 8);
  out[n++] = static_cast<std::uint8_t>(address);
  return n;
}

// The device byte that starts the read after the address phase.
inline std::uint8_t EepromReadByte(const EepromForm& form, std::uint8_t base,
                                   std::uint32_t address) {
  if (!form.blockShift) return static_cast<std::uint8_t>(base | 1);
  return static_cast<std::uint8_t>(base | (address >> form.blockShift) | 1);
}

}  // namespace fennark
