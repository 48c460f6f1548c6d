#include "engine/sim/sim_spi_parts.h"

#include <stdexcept>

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

SpiMaker MakerOf(std::uint8_t manufacturer) {
  switch (manufacturer) {
    case 0xEF:
      return SpiMaker::kWinbond;
    case 0xC2:
      return SpiMaker::kMacronix;
    case 0x01:
      return SpiMaker::kSpansion;
    case 0x20:
      return SpiMaker::kMicron;
    case 0xBF:
      return SpiMaker::kSst;
    case 0x1F:
      return SpiMaker::kAtmel;
    case 0xC8:
      return SpiMaker::kGigaDevice;
    default:
      return SpiMaker::kGeneric;
  }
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

// Sector and block erases with the typical and maximum times of the makers' datasheets; above
// 16 MiB the parts also take 21 and DC, the forms of 20 and D8 with four address bytes, and
// some makers' parts 5C for 52.
std::vector<SpiErase> ErasesOf(std::initializer_list<SpiErase> erases, bool above16MiB,
                               bool wide52 = false) {
  std::vector<SpiErase> out(erases);
  if (!above16MiB) return out;
  for (SpiErase wide : erases) {
    wide.fourByte = true;
    switch (wide.opcode) {
      case 0x20:
        wide.opcode = 0x21;
        break;
      case 0x52:
        if (!wide52) continue;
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

SpiFlashPart FlashPartFor(const SpiChipDescription& chip, const FamilyFacts& family) {
  SpiFlashPart p;
  p.name = chip.name;
  p.size = chip.size;
  p.statRegCount = chip.statRegCount;
  const std::uint32_t signature = chip.signature;
  const auto manufacturer =
      static_cast<std::uint8_t>(IsJedecId(signature) ? signature >> 16 : signature >> 8);
  const auto type = static_cast<std::uint8_t>(IsJedecId(signature) ? signature >> 8 : 0);
  const auto device = static_cast<std::uint8_t>(signature);
  p.maker = MakerOf(manufacturer);
  // The first ST parts answer AB alone, with a one-byte signature that repeats: the record
  // holds it twice.
  const bool resOnly = !IsJedecId(signature) && signature != 0 && manufacturer == device;
  if (IsJedecId(signature)) {
    p.jedecId = signature;
    p.resId = {ResByte(chip.size)};
    p.remsId = {manufacturer, ResByte(chip.size)};
  } else if (resOnly) {
    p.maker = SpiMaker::kMicron;
    p.resId = {device};
  } else if (signature != 0) {
    // Parts without 9F answer AB and 90 with the two bytes the record holds.
    p.resId = p.remsId = {manufacturer, device};
  }
  const bool above16MiB = chip.size > k16MiB;
  p.read4 = above16MiB;
  p.program4 = above16MiB;
  p.addressMode4 = above16MiB;
  // Winbond's figures (W25Q64FV) for the parts that follow its set; SpiFlashTimes holds its
  // program, register and chip-erase times.
  p.erases = ErasesOf({{0x20, k4KiB, {0.045, 0.400}},
                       {0x52, k32KiB, {0.120, 1.600}},
                       {0xD8, k64KiB, {0.150, 2.000}}},
                      above16MiB);

  switch (p.maker) {
    case SpiMaker::kWinbond:
      p.writableBits = {0xFC, 0x7B, static_cast<std::uint8_t>(above16MiB ? 0xE6 : 0xE4)};
      p.writeStatusEnable = true;
      p.volatileWriteStatus = true;
      p.uniqueId = UniqueIdFor(signature, chip.size);
      break;
    case SpiMaker::kGigaDevice:
      p.writeStatusEnable = true;
      p.volatileWriteStatus = true;
      p.uniqueId = UniqueIdFor(signature, chip.size);
      // GD25Q64C.
      p.times.pageProgram = {0.0006, 0.0024};
      p.times.registerWrite = {0.010, 0.030};
      p.times.chipErasePerMiB = {2.0, 7.5};
      p.erases = ErasesOf({{0x20, k4KiB, {0.050, 0.400}},
                           {0x52, k32KiB, {0.150, 0.800}},
                           {0xD8, k64KiB, {0.250, 1.200}}},
                          above16MiB, true);
      break;
    case SpiMaker::kMacronix:
      p.protectBits = 0x3C;  // BP0-BP3; bit 6 is the quad enable
      // MX25L6405D.
      p.times.pageProgram = {0.0014, 0.005};
      p.times.registerWrite = {0.010, 0.100};
      p.erases = ErasesOf({{0x20, k4KiB, {0.040, 0.200}},
                           {0x52, k32KiB, {0.200, 1.000}},
                           {0xD8, k64KiB, {0.400, 2.000}}},
                          above16MiB, true);
      break;
    case SpiMaker::kSpansion:
      p.uniqueId = UniqueIdFor(signature, chip.size);
      if (type == 0x02) {
        // S series: a bank register instead of 4-byte mode and deep power-down; 4 KiB
        // parameter sectors at the bottom (32 of them), 64 KiB sectors, no 32 KiB erase.
        p.bankRegister = true;
        p.deepPowerDown = false;
        p.addressMode4 = false;
        p.writableBits[0] = 0x9C;  // bits 5 and 6 are the erase and program error flags
        // S25FL256S: 256-byte pages through its 512-byte buffer.
        p.times.pageProgram = {0.00025, 0.00075};
        p.times.registerWrite = {0.010, 0.500};
        p.times.chipErasePerMiB = {2.0, 14.0};
        p.erases = ErasesOf({{0x20, k4KiB, {0.130, 0.650}, false, 32 * k4KiB},
                             {0xD8, k64KiB, {0.130, 0.650}}},
                            above16MiB);
      } else {
        p.writeStatusEnable = true;
        p.volatileWriteStatus = true;
      }
      break;
    case SpiMaker::kMicron:
      p.remsId.clear();
      if (type == 0x20 || resOnly) {
        // M25P16; the first M25P20 parts take longer for a page.
        p.times.pageProgram = resOnly ? BusyTime{0.0014, 0.005} : BusyTime{0.00064, 0.005};
        p.times.chipErasePerMiB = {2.0, 20.0};
        p.erases = {{0xD8, k64KiB, {0.600, 3.000}}};  // M25P: 64 KiB sectors only
      } else {
        // N25Q.
        p.times.pageProgram = {0.0005, 0.005};
        p.erases = ErasesOf({{0x20, k4KiB, {0.250, 0.800}}, {0xD8, k64KiB, {0.700, 3.000}}}, above16MiB);
      }
      break;
    case SpiMaker::kSst:
      p.deepPowerDown = false;
      p.resId = p.remsId = {0xBF, device};
      p.writeStatusEnable = true;
      p.writableBits[0] = 0xBC;  // bit 6 shows word programming
      p.protectBits = 0x3C;
      p.nonVolatileBits = {0x00, 0x00, 0x00};  // the protection comes up as at power-up
      // SST25VF016B: 7 µs a byte or word (10 µs at most), erases of 18 ms (25 ms); the
      // page-program parts (SST25VF064C) 1.5 ms a page.
      p.times.wordProgram = {0.000007, 0.00001};
      p.times.pageProgram = {0.0015, 0.0025};
      p.times.chipErasePerMiB = {2.0, 3.0};
      p.erases = {{0x20, k4KiB, {0.018, 0.025}}, {0x52, k32KiB, {0.018, 0.025}}};
      if (IsJedecId(signature)) p.erases.push_back({0xD8, k64KiB, {0.018, 0.025}});
      if (family.sstWordProgram) {
        p.sstWordProgram = true;
        p.powerUpStatus = 0x1C;  // SST25VF parts power up with the array protected
      }
      break;
    case SpiMaker::kAtmel:
      if (type >> 4 == 0x4) {
        // AT25DF/AT26DF: sectors power up protected; bit 4 reads the WP# pin (high).
        p.resId.clear();
        p.remsId.clear();
        p.writableBits[0] = 0x8C;
        p.protectBits = 0x0C;
        p.fixedOnes = 0x10;
        p.powerUpStatus = 0x0C;
        p.nonVolatileBits = {0x00, 0x00, 0x00};
        // AT25DF041A.
        p.times.pageProgram = {0.001, 0.005};
        p.erases = ErasesOf({{0x20, k4KiB, {0.050, 0.200}},
                             {0x52, k32KiB, {0.250, 0.600}},
                             {0xD8, k64KiB, {0.400, 0.950}}},
                            above16MiB);
      } else if (type >> 4 == 0x6) {
        p.id15 = {manufacturer, type};  // AT25F: product id by 15
        // AT25F512B; 32 KiB blocks by 52 and D8 alike.
        p.times.pageProgram = {0.001, 0.005};
        p.erases = {{0x20, k4KiB, {0.035, 0.200}},
                    {0x52, k32KiB, {0.250, 0.600}},
                    {0xD8, k32KiB, {0.250, 0.600}}};
      }
      break;
    case SpiMaker::kGeneric:
      p.writeStatusEnable = true;
      p.volatileWriteStatus = true;
      break;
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

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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
    if (chip.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Upper(name[i]) == chip.name[i];
    if (same) return &chip;
  }
  return nullptr;
}

}  // namespace fennark::sim
