#pragma once
// The 24-series EEPROM types the adapter library and the I2C layer know: the type number is the
// position of the chip family in EepromTypeIds, and each type has its own address form.

#include <cstdint>
#include <iterator>
#include <string>

#include "chipbase/chip_record.h"  // EepromTypeIds

namespace fennark {

constexpr std::uint8_t kEepromTypeCount = std::size(EepromTypeIds);
// Not a 24-series family the library knows.
constexpr std::uint8_t kEepromTypeUnknown = 13;

// Position of family in EepromTypeIds (exact match), kEepromTypeUnknown when absent.
std::uint8_t EepromTypeOf(const std::string& family);

// How a type is addressed. The device byte carries block bits for the parts whose address does
// not fit the word-address bytes: (address >> blockShift) & blockMask, ORed into the base.
struct EepromForm {
  std::uint32_t size;          // bytes
  std::uint8_t addressBytes;   // word-address bytes after the device byte (1 or 2)
  std::uint8_t blockShift;     // 0: no block bits
  std::uint8_t blockMask;      // device-byte bits that carry address bits
  std::uint16_t writePage;     // page the library writes in, safe for every part of the type
};

// nullptr for a type that is not in the table.
const EepromForm* EepromFormOf(std::uint32_t type);

// The device byte of a write (address phase) to address.
inline std::uint8_t EepromDeviceByte(const EepromForm& form, std::uint8_t base,
                                     std::uint32_t address) {
  if (!form.blockShift) return base;
  return static_cast<std::uint8_t>(base | ((address >> form.blockShift) & form.blockMask));
}

// The device byte that starts the read after the address phase.
inline std::uint8_t EepromReadByte(const EepromForm& form, std::uint8_t base,
                                   std::uint32_t address) {
  if (!form.blockShift) return static_cast<std::uint8_t>(base | 1);
  return static_cast<std::uint8_t>(base | (address >> form.blockShift) | 1);
}

}  // namespace fennark
