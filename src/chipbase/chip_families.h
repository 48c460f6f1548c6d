#pragma once
// The chip families: what a chip record's CHIPID says about a part. One row per family holds
// every fact the program acts on (bus, address form, write routine, the identifier probe's
// verdict); a family is added by adding its row. The 1.8 V part of a family carries the
// family's name followed by "_18" and is the 3 V row's twin.
//
// Two kinds of test read a CHIPID text: the substring tests (bus, probe verdict, 1.8 V), which
// keep a family with its "_18" suffix, and the exact tests (EEPROM type), which a "_18" name
// defeats. What decides how a chip is addressed, written or erased takes a 1.8 V part as its
// 3 V twin. The table answers all of them; a text it does not know falls back to the
// substrings of the family names ("ID_24C", "ID_SPI", "ID_SPI2").

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fennark {

enum class ChipBus { I2c, Spi };

// How an SPI family addresses reads and page programs (the SPI layer's family numbers).
enum TSpiFamily : int {
  sfNone = 0,
  sfSpi1 = 1,   // three address bytes, 03 / 02
  sfSpi2 = 2,   // two address bytes, 03 / 02
  sfSpi22 = 3,  // one address byte, address bit 8 in opcode bit 3
  sfSpi24 = 4,  // four address bytes after B7, 13 / 02
  sfSpi25 = 5,  // four address bytes, 13 / 12, after B9 and 17 80
};

// How a 24-series type is addressed. The device byte carries block bits for the parts whose
// address does not fit the word-address bytes: (address >> blockShift) & blockMask, ORed into
// the base.
struct EepromForm {
  std::uint32_t size;          // bytes
  std::uint8_t addressBytes;   // word-address bytes after the device byte (1 or 2)
  std::uint8_t blockShift;     // 0: no block bits
  std::uint8_t blockMask;      // device-byte bits that carry address bits
  std::uint16_t writePage;     // page the library writes in, safe for every part of the type
};

// What the write command starts for the family.
enum class WriteRoutine {
  I2cPages,        // the I2C write (ACK-testing worker or the library's whole-EEPROM write)
  SpiPageProgram,  // page program in the family's addressing
  SstWordProgram,  // SST auto-address-increment words; status written after 50
};

struct ChipFamily {
  const char* id;  // CHIPID of the 3 V parts
  ChipBus bus;
  // Address form: I2C rows by the library's EEPROM type (the row's place among the I2C rows)
  // and its form; SPI rows by their SPI family (sfNone: read as sfSpi1, no page program).
  EepromForm eeprom;
  TSpiFamily spi;
  WriteRoutine write;
  // A command stops when the identifier probe finds no chip. SPI EEPROMs may not answer the
  // identifier commands at all.
  bool noChipVerdict;
};

namespace families_detail {

constexpr ChipFamily I2c(const char* id, EepromForm form) {
  return {id, ChipBus::I2c, form, sfNone, WriteRoutine::I2cPages, false};
}
constexpr ChipFamily Spi(const char* id, TSpiFamily spi, WriteRoutine write, bool noChipVerdict) {
  return {id, ChipBus::Spi, {}, spi, write, noChipVerdict};
}

}  // namespace families_detail

// Block bits: the address bits above the word address go into device-byte bits 1, 2-1 or 3-1,
// as far as the size reaches (24C04: a8; 24C08: a9-a8; 24C16: a10-a8; 24C1024: a16;
// 24C2048: a17-a16 as AT24CM02 and M24M02 take them; 24C4096: a18-a16). The other bits are the
// chip's address pins.
// Write pages: the smallest page among the parts of each type, so that no part wraps a page.
// 24C1024 writes 128-byte pages because 24LC1025 has them (AT24CM01 has 256).
// The I2C rows stand in the order of the library's EEPROM types.
inline constexpr ChipFamily kChipFamilies[] = {
    families_detail::I2c("ID_24C01", {128, 1, 0, 0x00, 8}),
    families_detail::I2c("ID_24C02", {256, 1, 0, 0x00, 8}),
    families_detail::I2c("ID_24C04", {512, 1, 7, 0x02, 16}),
    families_detail::I2c("ID_24C08", {1024, 1, 7, 0x06, 16}),
    families_detail::I2c("ID_24C16", {2048, 1, 7, 0x0E, 16}),
    families_detail::I2c("ID_24C32", {4096, 2, 0, 0x00, 32}),
    families_detail::I2c("ID_24C64", {8192, 2, 0, 0x00, 32}),
    families_detail::I2c("ID_24C128", {16384, 2, 0, 0x00, 64}),
    families_detail::I2c("ID_24C256", {32768, 2, 0, 0x00, 64}),
    families_detail::I2c("ID_24C512", {65536, 2, 0, 0x00, 128}),
    families_detail::I2c("ID_24C1024", {131072, 2, 15, 0x02, 128}),
    families_detail::I2c("ID_24C2048", {262144, 2, 15, 0x06, 256}),
    families_detail::I2c("ID_24C4096", {524288, 2, 15, 0x0E, 256}),
    families_detail::Spi("ID_SPI1", sfSpi1, WriteRoutine::SpiPageProgram, true),
    families_detail::Spi("ID_SPI2", sfSpi2, WriteRoutine::SpiPageProgram, false),
    families_detail::Spi("ID_SPI22", sfSpi22, WriteRoutine::SpiPageProgram, false),
    families_detail::Spi("ID_SPI24", sfSpi24, WriteRoutine::SpiPageProgram, false),
    families_detail::Spi("ID_SPI25", sfSpi25, WriteRoutine::SpiPageProgram, false),
    families_detail::Spi("ID_SPI3", sfNone, WriteRoutine::SstWordProgram, true),
};

// The suffix of a 1.8 V part's family.
inline constexpr std::string_view kLowVoltageSuffix = "_18";

namespace families_detail {

constexpr std::size_t CountI2c() {
  std::size_t n = 0;
  for (const ChipFamily& f : kChipFamilies) n += f.bus == ChipBus::I2c;
  return n;
}

}  // namespace families_detail

// The I2C family names by EEPROM type: a name's position is the library's type number.
inline constexpr std::size_t kEepromTypeRows = families_detail::CountI2c();
inline constexpr std::array<const char*, kEepromTypeRows> EepromTypeIds = [] {
  std::array<const char*, kEepromTypeRows> ids{};
  std::size_t t = 0;
  for (const ChipFamily& f : kChipFamilies)
    if (f.bus == ChipBus::I2c) ids[t++] = f.id;
  return ids;
}();

// Exact test: the row whose name is chipId; null for every other text, "_18" names included.
const ChipFamily* FindChipFamily(std::string_view chipId);
// The row of chipId, a 1.8 V name taken by its 3 V twin's row; null when neither is known.
const ChipFamily* FindChipFamilyOrTwin(std::string_view chipId);
// The 3 V twin's name of a 1.8 V name; every other text as it is.
std::string_view ThreeVoltTwin(std::string_view chipId);

// Substring tests; a 1.8 V name keeps its family.
bool IsI2cFamily(std::string_view chipId);          // the I2C path ("ID_24C")
bool IsSpiFamily(std::string_view chipId);          // the SPI path ("ID_SPI")
bool IsSpi2Family(std::string_view chipId);         // no "no chip" verdict ("ID_SPI2")
bool IsLowVoltageFamily(std::string_view chipId);   // a 1.8 V part ("_18")

// Exact tests.
// The EEPROM type of an I2C family, -1 for every other text.
int EepromTypeIndex(std::string_view chipId);

// How chipId is written (the write command, the register write of SST parts), a 1.8 V part as
// its 3 V twin; nothing for a text no row names.
std::optional<WriteRoutine> WriteRoutineOf(std::string_view chipId);

// The SPI addressing of chipId with the 1.8 V mark set aside (a 1.8 V part is addressed like its
// 3 V twin); sfNone for every other text, "ID_SPI3" included.
TSpiFamily SpiFamilyOf(const char* chipId);

}  // namespace fennark
