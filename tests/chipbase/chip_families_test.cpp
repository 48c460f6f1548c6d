#include "chipbase/chip_families.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fennark {
namespace {

TEST(ChipFamilies, SubstringAndExactTests) {
  const struct {
    const char* family;
    bool i2c, spi, spi2, lowVoltage;
    int eepromType;
    TSpiFamily spiFamily;
  } cases[] = {
      {"ID_24C01", true, false, false, false, 0, sfNone},
      {"ID_24C02", true, false, false, false, 1, sfNone},
      {"ID_24C4096", true, false, false, false, 12, sfNone},
      {"ID_24C16_18", true, false, false, true, -1, sfNone},
      {"ID_SPI1", false, true, false, false, -1, sfSpi1},
      {"ID_SPI2", false, true, true, false, -1, sfSpi2},
      {"ID_SPI22", false, true, true, false, -1, sfSpi22},
      {"ID_SPI24_18", false, true, true, true, -1, sfSpi24},
      {"ID_SPI25", false, true, true, false, -1, sfSpi25},
      {"ID_SPI3", false, true, false, false, -1, sfNone},
      {"ID_SPI1_18", false, true, false, true, -1, sfSpi1},
      // Texts no row names keep the substring tests on the family names.
      {"ID_SPI27", false, true, true, false, -1, sfNone},
      {"ID_24C03", true, false, false, false, -1, sfNone},
      {"ID_SPI1_18_18", false, true, false, true, -1, sfNone},
      {"", false, false, false, false, -1, sfNone},
      {"id_24c02", false, false, false, false, -1, sfNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsI2cFamily(c.family), c.i2c) << c.family;
    EXPECT_EQ(IsSpiFamily(c.family), c.spi) << c.family;
    EXPECT_EQ(IsSpi2Family(c.family), c.spi2) << c.family;
    EXPECT_EQ(IsLowVoltageFamily(c.family), c.lowVoltage) << c.family;
    EXPECT_EQ(EepromTypeIndex(c.family), c.eepromType) << c.family;
    EXPECT_EQ(SpiFamilyOf(c.family), c.spiFamily) << c.family;
  }
  EXPECT_EQ(SpiFamilyOf(nullptr), sfNone);
  EXPECT_EQ(EepromTypeIds.size(), 13u);
  EXPECT_STREQ(EepromTypeIds[6], "ID_24C64");
  EXPECT_STREQ(EepromTypeIds[10], "ID_24C1024");
}

TEST(ChipFamilies, ExactLookupAndTheThreeVoltTwin) {
  const ChipFamily* sst = FindChipFamily("ID_SPI3");
  ASSERT_NE(sst, nullptr);
  EXPECT_EQ(sst->write, WriteRoutine::SstWordProgram);
  EXPECT_EQ(FindChipFamily("ID_SPI3_18"), nullptr);  // the exact test: a 1.8 V name is no row
  EXPECT_EQ(FindChipFamilyOrTwin("ID_SPI3_18"), sst);
  EXPECT_EQ(FindChipFamilyOrTwin("ID_SPI3_1"), nullptr);
  // The write routine takes a 1.8 V part as its twin.
  EXPECT_EQ(WriteRoutineOf("ID_SPI3_18"), WriteRoutine::SstWordProgram);
  EXPECT_EQ(WriteRoutineOf("ID_SPI24_18"), WriteRoutine::SpiPageProgram);
  EXPECT_EQ(WriteRoutineOf("ID_24C02"), WriteRoutine::I2cPages);
  EXPECT_EQ(WriteRoutineOf("ID_SPI9"), std::nullopt);
  EXPECT_EQ(ThreeVoltTwin("ID_24C02_18"), "ID_24C02");
  EXPECT_EQ(ThreeVoltTwin("_18"), "_18");
  EXPECT_EQ(ThreeVoltTwin("ID_24C02"), "ID_24C02");
}

// Every row agrees with the substring tests on the family names, for itself and
// for its 1.8 V twin, so a text the table does not know is judged as a row would be.
TEST(ChipFamilies, RowsAgreeWithTheNameTests) {
  std::set<std::string> ids;
  for (const ChipFamily& f : kChipFamilies) {
    EXPECT_TRUE(ids.insert(f.id).second) << f.id << " twice";
    const std::string id = f.id;
    for (const std::string& text : {id, id + "_18"}) {
      const bool named = text.find("ID_24C") != std::string::npos;
      EXPECT_EQ(named, f.bus == ChipBus::I2c) << text;
      EXPECT_EQ(text.find("ID_SPI") != std::string::npos, f.bus == ChipBus::Spi) << text;
      if (f.bus == ChipBus::Spi) {
        EXPECT_EQ(text.find("ID_SPI2") == std::string::npos, f.noChipVerdict) << text;
        EXPECT_EQ(f.eeprom.size, 0u) << text;
      } else {
        EXPECT_EQ(f.spi, sfNone) << text;
        EXPECT_EQ(f.write, WriteRoutine::I2cPages) << text;
      }
    }
  }
  // The EEPROM types double in size, and a type's form reaches every byte of it.
  for (std::size_t t = 0; t < EepromTypeIds.size(); ++t) {
    const EepromForm& form = FindChipFamily(EepromTypeIds[t])->eeprom;
    EXPECT_EQ(form.size, 128u << t) << EepromTypeIds[t];
    const unsigned wordBits = 8u * form.addressBytes;
    const unsigned blockBits = form.blockShift ? __builtin_popcount(form.blockMask) : 0;
    EXPECT_GE(1ull << (wordBits + blockBits), form.size) << EepromTypeIds[t];
    if (form.blockShift) {
      EXPECT_EQ(form.blockShift, wordBits - 1) << EepromTypeIds[t];
    }
  }
}

}  // namespace
}  // namespace fennark
