/*
 * Maps family names to type numbers, and type numbers to address forms.
 */
#include "engine/eeprom_types.h"

namespace fennark {

std::uint8_t EepromTypeOf(const std::string& family) {
  const int t = EepromTypeIndex(family);
  return t < 0 ? kEepromTypeUnknown : static_cast<std::uint8_t>(t);
}

const EepromForm* EepromFormOf(std::uint32_t type) {
  // Must come first: type indexes the table directly.
  if (type >= kEepromTypeCount) return nullptr;
  return &FindChipFamily(EepromTypeIds[type])->eeprom;
}

}  // namespace fennark
