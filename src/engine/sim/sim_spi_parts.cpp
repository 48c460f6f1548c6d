#include "engine/sim/sim_spi_parts.h"

#include "base/ascii_case.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "chipbase/chip_families.h"
#include "engine/sim/sim_chips.h"
#include "engine/sim/sim_spi_eeprom.h"
#include "engine/sim/sim_spi_flash.h"

namespace fennark::sim {

namespace {

constexpr std::uint32_t k16MiB = 0x1000000;
// The largest parts there are: NOR flash of 2 Gbit; EEPROMs of 4 Mbit, with pages of 512 bytes.
constexpr std::uint32_t kLargestSimulated = 256u << 20;
constexpr std::int64_t kLargestEeprom[3] = {512, 64 * 1024, 512 * 1024};  // by address bytes
constexpr std::int64_t kLargestEepromPage = 512;
constexpr std::uint32_t kDefaultEepromPage = 16;
constexpr std::uint8_t kMicrochipSignature = 0x29;

bool IsJedecId(std::uint32_t signature) { return signature > 0xFFFF; }

// What the record's family says about the part, a 1.8 V part taken as its 3 V twin.
struct FamilyFacts {
  TSpiFamily addressing = sfNone;
  bool sstWordProgram = false;
};

FamilyFacts FactsOf(const std::string& family) {
  FamilyFacts facts;
  if (const ChipFamily* f = FindChipFamilyOrTwin(family)) {
    facts.addressing = f->spi;
    facts.sstWordProgram = f->write == WriteRoutine::SstWordProgram;
  }
  return facts;
}

// The electronic signature that AB returns on parts with a JEDEC id: 0x16 for 8 MiB,
// one more for each doubling.
std::uint8_t ResByte(std::uint32_t size) {
  int bits = 0;
  while (bits < 31 && (1u << (bits + 1)) <= size) ++bits;
  return static_cast<std::uint8_t>(bits - 1);
}

constexpr std::uint32_t k4KiB = 0x1000;
constexpr std::uint32_t k32KiB = 0x8000;
constexpr std::uint32_t k64KiB = 0x10000;

// The erases a part above 16 MiB adds: none, or 21 and DC, the forms of 20 and D8 with four
// address bytes, and on some makers' parts 5C for 52.
enum class FourByteErases { kNone, kWide, kWideWith5C };

std::vector<SpiErase> ErasesOf(const std::vector<SpiErase>& erases, FourByteErases fourByte, bool above16MiB) {
  std::vector<SpiErase> out(erases);
  if (!above16MiB || fourByte == FourByteErases::kNone) return out;
  for (SpiErase wide : erases) {
    wide.fourByte = true;
    switch (wide.opcode) {
      case 0x20:
        wide.opcode = 0x21;
        break;
      case 0x52:
        if (fourByte != FourByteErases::kWideWith5C) continue;
        wide.opcode = 0x5C;
        break;
      default:
        wide.opcode = 0xDC;
        break;
    }
    out.push_back(wide);
  }
  return out;
}

// A factory-programmed serial number: fixed per part so that runs repeat.
std::vector<std::uint8_t> UniqueIdFor(std::uint32_t signature, std::uint32_t size) {
  std::uint64_t x = (static_cast<std::uint64_t>(signature) << 32 | size) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  std::vector<std::uint8_t> id(8);
  for (auto& byte : id) {
    byte = static_cast<std::uint8_t>(x >> 56);
    x <<= 8;
  }
  return id;
}

// The form of a part's signature: a JEDEC id; one byte twice, as the record holds the answer
// of the first ST parts, which answer AB alone; or another (two bytes, or none).
enum class IdForm { kAny, kJedec, kResOnly };

IdForm FormOf(std::uint32_t signature) {
  if (IsJedecId(signature)) return IdForm::kJedec;
  const bool resOnly = signature != 0 && (signature >> 8 & 0xFF) == (signature & 0xFF);
  return resOnly ? IdForm::kResOnly : IdForm::kAny;
}

constexpr int kAnyMaker = -1;

// The signatures a family takes: the maker byte (kAnyMaker: any), the form (kAny: any), and
// the memory-type byte of a JEDEC id under typeMask (a signature of two bytes has type 0).
struct IdPattern {
  int manufacturer = kAnyMaker;
  IdForm form = IdForm::kAny;
  std::uint8_t typeMask = 0;
  std::uint8_t type = 0;
};

// What a family has beyond the command set every part has, or in place of it.
enum FlashTrait : unsigned {
  kWriteStatusEnable = 1u << 0,    // 50 lets the next register write through without 06
  kVolatileWriteStatus = 1u << 1,  // and makes that write volatile (Winbond style)
  kUniqueId = 1u << 2,             // 4B reads a factory-programmed serial number
  kAddressModeBit = 1u << 3,       // above 16 MiB register 3's bit 1 (ADP) is writable
  kBankRegister = 1u << 4,         // a bank register (16, 17, B9) in place of the 4-byte mode
  kNoDeepPowerDown = 1u << 5,      // B9 does not power the part down
  kNoRes = 1u << 6,                // AB only wakes: no electronic signature
  kNoRems = 1u << 7,               // 90 is not answered
  kMakerDeviceIds = 1u << 8,       // AB and 90 answer the maker byte and the device byte
  kId15 = 1u << 9,                 // 15 answers the maker byte and the type byte
  kRegistersVolatile = 1u << 10,   // the registers come up as at power-up, whatever was written
  kSstWordProgram = 1u << 11,      // in SST's word-program family: AD, and the array comes up protected
};

// SST25VF parts of the word-program family power up with BP0-BP2 set.
constexpr std::uint8_t kWordProgramPowerUpStatus = 0x1C;

// One family of flash parts: which signatures it takes and how its parts behave.
struct FlashFamily {
  const char* parts;  // whose datasheets the figures are from
  IdPattern id;
  SpiMaker maker;
  unsigned traits;  // FlashTrait bits
  std::array<std::uint8_t, 3> writableBits;
  std::uint8_t protectBits;
  std::uint8_t fixedOnes;
  std::uint8_t powerUpStatus;
  SpiFlashTimes times;
  std::vector<SpiErase> erases;  // up to 16 MiB
  FourByteErases fourByteErases;
};

// The families, looked up in order: the first whose pattern takes the signature. Times are the
// typical and maximum seconds of the named parts.
const std::vector<FlashFamily>& FlashFamilies() {
  // Winbond's figures (W25Q64FV), for the parts that follow its set.
  static const std::vector<SpiErase> winbondErases = {
      {0x20, k4KiB, {0.045, 0.400}}, {0x52, k32KiB, {0.120, 1.600}}, {0xD8, k64KiB, {0.150, 2.000}}};
  static const SpiFlashTimes winbondTimes{{0.0007, 0.003}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 12.5}};
  static const std::vector<FlashFamily> families = {
      // parts, {maker byte, id form, type mask, type}, command set, traits,
      // writable bits, protect bits, bits that read 1, power-up status,
      // {page program, word program, register write, chip erase per MiB}, erases, their 4-byte forms
      {"first M25P20 parts", {kAnyMaker, IdForm::kResOnly}, SpiMaker::kMicron, kNoRems,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.0014, 0.005}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 20.0}},
       {{0xD8, k64KiB, {0.600, 3.000}}}, FourByteErases::kNone},  // 64 KiB sectors only
      {"M25P16", {0x20, IdForm::kAny, 0xFF, 0x20}, SpiMaker::kMicron, kNoRems,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.00064, 0.005}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 20.0}},
       {{0xD8, k64KiB, {0.600, 3.000}}}, FourByteErases::kNone},
      {"N25Q", {0x20}, SpiMaker::kMicron, kNoRems,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.0005, 0.005}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 12.5}},
       {{0x20, k4KiB, {0.250, 0.800}}, {0xD8, k64KiB, {0.700, 3.000}}}, FourByteErases::kWide},
      {"W25Q64FV", {0xEF}, SpiMaker::kWinbond, kWriteStatusEnable | kVolatileWriteStatus | kUniqueId | kAddressModeBit,
       {0xFC, 0x7B, 0xE4}, 0x1C, 0x00, 0x00, winbondTimes, winbondErases, FourByteErases::kWide},
      {"GD25Q64C", {0xC8}, SpiMaker::kGigaDevice, kWriteStatusEnable | kVolatileWriteStatus | kUniqueId,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.0006, 0.0024}, {0.000007, 0.00001}, {0.010, 0.030}, {2.0, 7.5}},
       {{0x20, k4KiB, {0.050, 0.400}}, {0x52, k32KiB, {0.150, 0.800}}, {0xD8, k64KiB, {0.250, 1.200}}},
       FourByteErases::kWideWith5C},
      // Protect bits BP0-BP3; bit 6 is the quad enable.
      {"MX25L6405D", {0xC2}, SpiMaker::kMacronix, 0,
       {0xFC, 0xFF, 0xFF}, 0x3C, 0x00, 0x00,
       {{0.0014, 0.005}, {0.000007, 0.00001}, {0.010, 0.100}, {2.0, 12.5}},
       {{0x20, k4KiB, {0.040, 0.200}}, {0x52, k32KiB, {0.200, 1.000}}, {0xD8, k64KiB, {0.400, 2.000}}},
       FourByteErases::kWideWith5C},
      // S series: 4 KiB parameter sectors at the bottom (32 of them), 64 KiB sectors, no 32 KiB
      // erase; bits 5 and 6 are the erase and program error flags; 256-byte pages through its
      // 512-byte buffer.
      {"S25FL256S", {0x01, IdForm::kAny, 0xFF, 0x02}, SpiMaker::kSpansion,
       kUniqueId | kBankRegister | kNoDeepPowerDown,
       {0x9C, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.00025, 0.00075}, {0.000007, 0.00001}, {0.010, 0.500}, {2.0, 14.0}},
       {{0x20, k4KiB, {0.130, 0.650}, false, 32 * k4KiB}, {0xD8, k64KiB, {0.130, 0.650}}}, FourByteErases::kWide},
      {"other Spansion parts", {0x01}, SpiMaker::kSpansion, kWriteStatusEnable | kVolatileWriteStatus | kUniqueId,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00, winbondTimes, winbondErases, FourByteErases::kWide},
      // SST25VF016B: 7 µs a byte or word (10 µs at most), erases of 18 ms (25 ms); the
      // page-program parts (SST25VF064C) 1.5 ms a page; bit 6 shows word programming.
      {"SST25VF016B", {0xBF, IdForm::kJedec}, SpiMaker::kSst,
       kNoDeepPowerDown | kMakerDeviceIds | kWriteStatusEnable | kRegistersVolatile | kSstWordProgram,
       {0xBC, 0xFF, 0xFF}, 0x3C, 0x00, 0x00,
       {{0.0015, 0.0025}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 3.0}},
       {{0x20, k4KiB, {0.018, 0.025}}, {0x52, k32KiB, {0.018, 0.025}}, {0xD8, k64KiB, {0.018, 0.025}}},
       FourByteErases::kNone},
      {"SST25VF parts without a JEDEC id", {0xBF}, SpiMaker::kSst,
       kNoDeepPowerDown | kMakerDeviceIds | kWriteStatusEnable | kRegistersVolatile | kSstWordProgram,
       {0xBC, 0xFF, 0xFF}, 0x3C, 0x00, 0x00,
       {{0.0015, 0.0025}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 3.0}},
       {{0x20, k4KiB, {0.018, 0.025}}, {0x52, k32KiB, {0.018, 0.025}}}, FourByteErases::kNone},
      // AT25DF/AT26DF: sectors power up protected; bit 4 reads the WP# pin (high).
      {"AT25DF041A", {0x1F, IdForm::kAny, 0xF0, 0x40}, SpiMaker::kAtmel, kNoRes | kNoRems | kRegistersVolatile,
       {0x8C, 0xFF, 0xFF}, 0x0C, 0x10, 0x0C,
       {{0.001, 0.005}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 12.5}},
       {{0x20, k4KiB, {0.050, 0.200}}, {0x52, k32KiB, {0.250, 0.600}}, {0xD8, k64KiB, {0.400, 0.950}}},
       FourByteErases::kWide},
      // AT25F: product id by 15; 32 KiB blocks by 52 and D8 alike.
      {"AT25F512B", {0x1F, IdForm::kAny, 0xF0, 0x60}, SpiMaker::kAtmel, kId15,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00,
       {{0.001, 0.005}, {0.000007, 0.00001}, {0.010, 0.015}, {2.0, 12.5}},
       {{0x20, k4KiB, {0.035, 0.200}}, {0x52, k32KiB, {0.250, 0.600}}, {0xD8, k32KiB, {0.250, 0.600}}},
       FourByteErases::kNone},
      {"other Atmel parts", {0x1F}, SpiMaker::kAtmel, 0,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00, winbondTimes, winbondErases, FourByteErases::kWide},
      {"other makers' parts, Winbond-like", {}, SpiMaker::kGeneric, kWriteStatusEnable | kVolatileWriteStatus,
       {0xFC, 0xFF, 0xFF}, 0x1C, 0x00, 0x00, winbondTimes, winbondErases, FourByteErases::kWide},
  };
  return families;
}

const FlashFamily& FamilyOf(std::uint8_t manufacturer, IdForm form, std::uint8_t type) {
  for (const FlashFamily& family : FlashFamilies()) {
    const IdPattern& id = family.id;
    if (id.manufacturer != kAnyMaker && id.manufacturer != manufacturer) continue;
    if (id.form != IdForm::kAny && id.form != form) continue;
    if ((type & id.typeMask) == id.type) return family;
  }
  return FlashFamilies().back();  // the last takes every signature
}

SpiFlashPart FlashPartFor(const SpiChipDescription& chip, const FamilyFacts& recordFamily) {
  const std::uint32_t signature = chip.signature;
  const IdForm form = FormOf(signature);
  const auto manufacturer =
      static_cast<std::uint8_t>(form == IdForm::kJedec ? signature >> 16 : signature >> 8);
  const auto type = static_cast<std::uint8_t>(form == IdForm::kJedec ? signature >> 8 : 0);
  const auto device = static_cast<std::uint8_t>(signature);
  const FlashFamily& family = FamilyOf(manufacturer, form, type);
  const auto has = [&family](unsigned trait) { return (family.traits & trait) != 0; };
  const bool above16MiB = chip.size > k16MiB;

  SpiFlashPart p;
  p.name = chip.name;
  p.size = chip.size;
  p.statRegCount = chip.statRegCount;
  p.maker = family.maker;
  if (form == IdForm::kJedec) {
    p.jedecId = signature;
    p.resId = {ResByte(chip.size)};
    p.remsId = {manufacturer, ResByte(chip.size)};
  } else if (form == IdForm::kResOnly) {
    p.resId = {device};
  } else if (signature != 0) {
    // Parts without 9F answer AB and 90 with the two bytes the record holds.
    p.resId = p.remsId = {manufacturer, device};
  }
  if (has(kMakerDeviceIds)) p.resId = p.remsId = {manufacturer, device};
  if (has(kNoRes)) p.resId.clear();
  if (has(kNoRems)) p.remsId.clear();
  if (has(kId15)) p.id15 = {manufacturer, type};
  if (has(kUniqueId)) p.uniqueId = UniqueIdFor(signature, chip.size);

  p.writableBits = family.writableBits;
  if (has(kAddressModeBit) && above16MiB) p.writableBits[2] |= 0x02;
  p.protectBits = family.protectBits;
  p.fixedOnes = family.fixedOnes;
  p.powerUpStatus = family.powerUpStatus;
  if (has(kRegistersVolatile)) p.nonVolatileBits = {0x00, 0x00, 0x00};
  p.writeStatusEnable = has(kWriteStatusEnable);
  p.volatileWriteStatus = has(kVolatileWriteStatus);

  p.read4 = above16MiB;
  p.program4 = above16MiB;
  p.bankRegister = has(kBankRegister);
  p.addressMode4 = above16MiB && !p.bankRegister;
  p.deepPowerDown = !has(kNoDeepPowerDown);
  p.times = family.times;
  p.erases = ErasesOf(family.erases, family.fourByteErases, above16MiB);
  if (has(kSstWordProgram) && recordFamily.sstWordProgram) {
    p.sstWordProgram = true;
    p.powerUpStatus = kWordProgramPowerUpStatus;
  }
  return p;
}

// The families of one and two address bytes are the EEPROMs.
bool IsEeprom(const SpiChipDescription& chip, const FamilyFacts& family) {
  if (IsJedecId(chip.signature)) return false;
  return family.addressing == sfSpi2 || family.addressing == sfSpi22 || chip.signature == 0 ||
         chip.signature >> 8 == kMicrochipSignature;
}

int AddressBytes(const FamilyFacts& family) {
  return family.addressing == sfSpi22 ? 1 : family.addressing == sfSpi2 ? 2 : 3;
}

SpiEepromPart EepromPartFor(const SpiChipDescription& chip, const FamilyFacts& family) {
  SpiEepromPart p;
  p.name = chip.name;
  p.size = chip.size;
  p.pageSize = chip.pageSize != 0 ? chip.pageSize : kDefaultEepromPage;
  p.addressBytes = AddressBytes(family);
  if (chip.signature >> 8 == kMicrochipSignature) {
    p.signature = kMicrochipSignature;
    p.chipErase = true;
  }
  return p;
}

}  // namespace

std::string SimSpiChipFault(const std::string& familyId, std::int64_t size, std::int64_t pageSize,
                            std::uint32_t signature, int lang) {
  if (!IsSpiFamily(familyId)) return NoModelFor(familyId, lang);
  if (signature > 0xFFFFFF) return ByLang(lang, "a signature of more than three bytes", "сигнатура длиннее трёх байтов");
  const FamilyFacts family = FactsOf(familyId);
  const auto said = [&](const char* en, const char* ru, std::int64_t value, const char* en2, const char* ru2,
                        std::int64_t limit) {
    return ByLang(lang, en, ru) + std::to_string(value) + ByLang(lang, en2, ru2) + std::to_string(limit);
  };
  SpiChipDescription probe;
  probe.family = familyId;
  probe.signature = signature;
  if (!IsEeprom(probe, family)) {
    if (size <= 0 || size > kLargestSimulated || size % 256 != 0) {
      return said("size ", "размер ", size, ", where a flash part has whole 256-byte pages up to ",
                  ", а у flash-микросхемы это целые страницы по 256 байт, не больше ", kLargestSimulated);
    }
    return {};
  }
  const std::int64_t largest = kLargestEeprom[AddressBytes(family) - 1];
  if (size <= 0 || size > largest) {
    return said("size ", "размер ", size, ", where an SPI EEPROM of the family has 1 to ",
                ", а у SPI EEPROM этого семейства от 1 до ", largest);
  }
  const std::int64_t page = pageSize != 0 ? pageSize : kDefaultEepromPage;
  if (page < 0 || page > kLargestEepromPage || size % page != 0) {
    return said("page size ", "размер страницы ", pageSize, ", where an SPI EEPROM has whole pages of 1 to ",
                ", а у SPI EEPROM это целое число страниц от 1 до ", kLargestEepromPage);
  }
  return {};
}

std::unique_ptr<SimSpiChip> MakeSimSpiChip(const SpiChipDescription& chip, const SimClock& clock) {
  const FamilyFacts family = FactsOf(chip.family);
  if (!SimSpiChipFault(chip.family, chip.size, chip.pageSize, chip.signature, 1).empty()) return nullptr;
  try {
    if (IsEeprom(chip, family)) {
      return std::make_unique<SimSpiEeprom>(EepromPartFor(chip, family), clock);
    }
    return std::make_unique<SimSpiFlash>(FlashPartFor(chip, family), clock);
  } catch (const std::invalid_argument&) {
    return nullptr;
  }
}

const std::vector<SpiChipDescription>& SimSpiChipList() {
  static const std::vector<SpiChipDescription> chips = {
      {"W25Q64FV", "ID_SPI1", 8388608, 256, 0xEF4017, 3},
      {"W25Q128FV", "ID_SPI1", 16777216, 256, 0xEF4018, 3},
      {"W25Q256FV", "ID_SPI24", 33554432, 256, 0xEF4019, 3},
      {"MX25L6405D", "ID_SPI1", 8388608, 256, 0xC22017, 1},
      {"MX25L25635F", "ID_SPI24", 33554432, 256, 0xC22019, 1},
      {"GD25Q64", "ID_SPI1", 8388608, 256, 0xC84017, 2},
      {"S25FL256S", "ID_SPI25", 33554432, 256, 0x010219, 1},
      {"M25P16", "ID_SPI1", 2097152, 256, 0x202015, 1},
      {"M25P20-OLD", "ID_SPI1", 262144, 256, 0x1111, 1},
      {"AT25DF041A", "ID_SPI1", 524288, 256, 0x1F4401, 1},
      {"AT25F512B", "ID_SPI1", 65536, 256, 0x1F6500, 1},
      {"SST25VF016B", "ID_SPI3", 2097152, 256, 0xBF2541, 1},
      {"SST25VF040B", "ID_SPI3", 524288, 256, 0xBF258D, 1},
      {"25LC040", "ID_SPI22", 512, 16, 0, 1},
      {"25LC080A", "ID_SPI2", 1024, 16, 0, 1},
      {"25LC512", "ID_SPI2", 65536, 128, 0, 1},
      {"25LC1024", "ID_SPI1", 131072, 256, 0x2929, 1},
  };
  return chips;
}

const SpiChipDescription* FindSimSpiChip(std::string_view name) {
  for (const SpiChipDescription& chip : SimSpiChipList()) {
    if (SameIgnoringAsciiCase(name, chip.name)) return &chip;
  }
  return nullptr;
}

}  // namespace fennark::sim
