#include "engine/eeprom_types.h"

namespace fennark {

namespace {

// Block bits: the address bits above the word address go into device-byte bits 1, 2-1 or 3-1,
// as far as the size reaches (24C04: a8; 24C08: a9-a8; 24C16: a10-a8; 24C1024: a16;
// 24C2048: a17-a16 as AT24CM02 and M24M02 take them; 24C4096: a18-a16). The other bits are the
// chip's address pins.
// Write pages: the smallest page among the parts of each type, so that no part wraps a page.
// 24C1024 writes 128-byte pages because 24LC1025 has them (AT24CM01 has 256).
constexpr EepromForm kForms[kEepromTypeCount] = {
    {128, 1, 0, 0x00, 8},       {256, 1, 0, 0x00, 8},      {512, 1, 7, 0x02, 16},
    {1024, 1, 7, 0x06, 16},     {2048, 1, 7, 0x0E, 16},    {4096, 2, 0, 0x00, 32},
    {8192, 2, 0, 0x00, 32},     {16384, 2, 0, 0x00, 64},   {32768, 2, 0, 0x00, 64},
    {65536, 2, 0, 0x00, 128},   {131072, 2, 15, 0x02, 128}, {262144, 2, 15, 0x06, 256},
    {524288, 2, 15, 0x0E, 256},
};

}  // namespace

std::uint8_t EepromTypeOf(const std::string& family) {
  const int t = EepromTypeIndex(family);
  return t < 0 ? kEepromTypeUnknown : static_cast<std::uint8_t>(t);
}

const EepromForm* EepromFormOf(std::uint32_t type) {
  return type < kEepromTypeCount ? &kForms[type] : nullptr;
}

}  // namespace fennark
