/*
 * Answers what a CHIPID text says about a part by looking it up in the constant table
 * kChipFamilies. ThreeVoltTwin cuts the 1.8 V suffix, FindChipFamily compares whole names, and
 * FindChipFamilyOrTwin joins the two for the bus, write and SPI questions. The bus tests turn to
 * substrings just when no row matches; the write routine is then empty and the SPI family sfNone.
 */
#include "chipbase/chip_families.h"

namespace fennark {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

const ChipFamily* FindChipFamily(std::string_view chipId) {
  for (const ChipFamily& f : kChipFamilies)
    if (chipId == f.id) return &f;
  return nullptr;
}

std::string_view ThreeVoltTwin(std::string_view chipId) {
  const std::size_t n = kLowVoltageSuffix.size();
  // Strictly longer, so the bare text "_18" stays whole; "ID_SPI1_18" becomes "ID_SPI1".
  if (chipId.size() > n && chipId.substr(chipId.size() - n) == kLowVoltageSuffix) {
    chipId.remove_suffix(n);
  }
  return chipId;
}

const ChipFamily* FindChipFamilyOrTwin(std::string_view chipId) { return FindChipFamily(ThreeVoltTwin(chipId)); }

// Texts the table does not know are judged by the substrings of the family names.
bool IsI2cFamily(std::string_view chipId) {
  if (const ChipFamily* f = FindChipFamilyOrTwin(chipId)) return f->bus == ChipBus::I2c;
  return Contains(chipId, "ID_24C");
}

bool IsSpiFamily(std::string_view chipId) {
  if (const ChipFamily* f = FindChipFamilyOrTwin(chipId)) return f->bus == ChipBus::Spi;
  return Contains(chipId, "ID_SPI");
}

bool IsSpi2Family(std::string_view chipId) {
  // A known row decides by its flag: "ID_SPI25" passes, "ID_SPI1" does not.
  if (const ChipFamily* f = FindChipFamilyOrTwin(chipId)) return f->bus == ChipBus::Spi && !f->noChipVerdict;
  return Contains(chipId, "ID_SPI2");
}

bool IsLowVoltageFamily(std::string_view chipId) { return Contains(chipId, kLowVoltageSuffix); }

int EepromTypeIndex(std::string_view chipId) {
  // "ID_24C04" gives 2, while "ID_24C04_18" matches no name and gives -1.
  for (std::size_t t = 0; t < EepromTypeIds.size(); ++t)
    if (chipId == EepromTypeIds[t]) return static_cast<int>(t);
  return -1;
}

std::optional<WriteRoutine> WriteRoutineOf(std::string_view chipId) {
  if (const ChipFamily* f = FindChipFamilyOrTwin(chipId)) return f->write;
  return std::nullopt;
}

TSpiFamily SpiFamilyOf(const char* chipId) {
  // Null is caught first, since a string_view cannot be built from it.
  const ChipFamily* f = chipId ? FindChipFamilyOrTwin(chipId) : nullptr;
  return f && f->bus == ChipBus::Spi ? f->spi : sfNone;
}

}  // namespace fennark
