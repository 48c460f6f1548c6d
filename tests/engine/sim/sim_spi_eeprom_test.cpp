#include "engine/sim/sim_spi_eeprom.h"

#include <gtest/gtest.h>

#include "engine/sim/sim_spi_support.h"

namespace fennark::sim::test {
namespace {

TEST(SimSpiEeprom, SixteenBitAddressesPageWrapAndWriteCycle) {
  struct Case {
    const char* part;
    std::uint32_t size, page;
  } cases[] = {{"25LC080A", 1024, 16}, {"25LC512", 65536, 128}};
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    auto& memory = chip->Memory();
    ASSERT_EQ(memory.size(), c.size) << c.part;

    // page + 4 bytes from two before a page end: two there, the rest from the page start,
    // the first two of them overwritten again by the last two.
    const std::uint32_t pageStart = c.size - 2 * c.page;
    Bytes data(c.page + 4);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
    WriteEnable(*chip);
    Cycle(*chip, Addressed(0x02, pageStart + c.page - 2, 2, data));
    EXPECT_EQ(ReadRegister(*chip, 0x05), 0x03) << c.part;  // write cycle running
    EXPECT_EQ(ReadData(*chip, 0x03, pageStart, 2, 1), Bytes{0xFF}) << c.part;  // ignored
    chip.clock.now += kSpiEepromWriteSeconds;
    EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00) << c.part;
    EXPECT_EQ(memory[pageStart + c.page - 2], data[c.page]) << c.part;
    EXPECT_EQ(memory[pageStart + c.page - 1], data[c.page + 1]) << c.part;
    EXPECT_EQ(memory[pageStart], data[c.page + 2]) << c.part;
    EXPECT_EQ(memory[pageStart + c.page - 3], data[c.page - 1]) << c.part;
    EXPECT_EQ(memory[pageStart - 1], 0xFF) << c.part;
    EXPECT_EQ(memory[pageStart + c.page], 0xFF) << c.part;

    // Bytes are written as they are, 0 to 1 as well, and only the bytes sent.
    for (std::uint8_t value : {0x00, 0xA5}) {
      WriteEnable(*chip);
      Cycle(*chip, Addressed(0x02, pageStart, 2, {value}));
      chip.clock.now += kSpiEepromWriteSeconds;
      EXPECT_EQ(memory[pageStart], value) << c.part;
      EXPECT_EQ(memory[pageStart + 1], data[c.page + 3]) << c.part;
    }

    // Without 06 nothing is written; 16-bit addresses above the size alias.
    Cycle(*chip, Addressed(0x02, 0, 2, {0x11}));
    chip.clock.now += kSpiEepromWriteSeconds;
    EXPECT_EQ(memory[0], 0xFF) << c.part;
    memory[c.size - 1] = 0x42;
    memory[0] = 0x43;
    EXPECT_EQ(ReadData(*chip, 0x03, c.size - 1, 2, 2), (Bytes{0x42, 0x43})) << c.part;  // rolls over
    EXPECT_EQ(ReadData(*chip, 0x03, (c.size - 1) | 0x8000, 2, 1), Bytes{0x42}) << c.part;

    // No JEDEC id, no RES.
    EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), Bytes(3, 0xFF)) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0xAB, 0, 0, 0, 0xFF}), 4), Bytes{0xFF}) << c.part;
  }
}

TEST(SimSpiEeprom, NineBitFormTakesAddressBit8FromTheOpcode) {
  NamedChip chip("25LC040");
  auto& memory = chip->Memory();
  struct Case {
    std::uint8_t write, read;
    std::uint32_t address;
  } cases[] = {{0x02, 0x03, 0x0F0}, {0x0A, 0x0B, 0x1F0}};
  for (const Case& c : cases) {
    WriteEnable(*chip);
    Cycle(*chip, {c.write, 0xF0, 0x11, 0x22});
    chip.clock.now += kSpiEepromWriteSeconds;
    EXPECT_EQ(Slice(memory, c.address, 2), (Bytes{0x11, 0x22})) << c.address;
    EXPECT_EQ(ReadData(*chip, c.read, 0xF0, 1, 2), (Bytes{0x11, 0x22})) << c.address;
    memory[c.address] = 0x00;
  }
  // 16-byte page: 0x1FE, 0x1FF, then 0x1F0.
  WriteEnable(*chip);
  Cycle(*chip, {0x0A, 0xFE, 0x01, 0x02, 0x03});
  chip.clock.now += kSpiEepromWriteSeconds;
  EXPECT_EQ(Slice(memory, 0x1FE, 2), (Bytes{0x01, 0x02}));
  EXPECT_EQ(memory[0x1F0], 0x03);
  EXPECT_EQ(memory[0x0F0], 0x00);
  // The read counter runs on over bit 8 and rolls over at the end.
  memory[0x0FF] = 0x5A;
  memory[0x100] = 0x5B;
  EXPECT_EQ(ReadData(*chip, 0x03, 0xFF, 1, 2), (Bytes{0x5A, 0x5B}));
  EXPECT_EQ(ReadData(*chip, 0x0B, 0xFF, 1, 2), (Bytes{0x02, 0xFF}));
  // Bit 3 marks the address only in read and write: 09 is no status write.
  WriteEnable(*chip);
  Cycle(*chip, {0x09, 0x0C});
  chip.clock.now += kSpiEepromWriteSeconds;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x02);
}

TEST(SimSpiEeprom, BlockProtectMap) {
  struct Case {
    std::uint8_t status;
    std::uint32_t protectedFrom;
  } cases[] = {{0x00, 65536}, {0x04, 49152}, {0x08, 32768}, {0x0C, 0}, {0x80, 65536}};
  for (const Case& c : cases) {
    NamedChip chip("25LC512");
    auto& memory = chip->Memory();
    WriteEnable(*chip);
    Cycle(*chip, {0x01, static_cast<std::uint8_t>(c.status | 0x73)});  // other bits do not stick
    chip.clock.now += kSpiEepromWriteSeconds;
    ASSERT_EQ(ReadRegister(*chip, 0x05), c.status);
    for (std::uint32_t address : {0u, 32767u, 32768u, 49151u, 49152u, 65535u}) {
      WriteEnable(*chip);
      Cycle(*chip, Addressed(0x02, address, 2, {0x00}));
      chip.clock.now += kSpiEepromWriteSeconds;
      EXPECT_EQ(memory[address] == 0x00, address < c.protectedFrom)
          << "status " << int(c.status) << " address " << address;
    }
  }
}

TEST(SimSpiEeprom, MicrochipOneMegabitPart) {
  NamedChip chip("25LC1024");
  auto& memory = chip->Memory();
  // 24-bit addresses and a 256-byte page.
  WriteEnable(*chip);
  Cycle(*chip, Addressed(0x02, 0x1FFFF, 3, {0x12, 0x34}));
  chip.clock.now += kSpiEepromWriteSeconds;
  EXPECT_EQ(memory[0x1FFFF], 0x12);
  EXPECT_EQ(memory[0x1FF00], 0x34);

  // The electronic signature, and deep power-down left by AB.
  EXPECT_EQ(Answer(Cycle(*chip, {0xAB, 0, 0, 0, 0xFF, 0xFF}), 4), (Bytes{0x29, 0x29}));
  Cycle(*chip, {0xB9});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0xFF);
  EXPECT_EQ(Answer(Cycle(*chip, {0xAB, 0, 0, 0, 0xFF}), 4), Bytes{0x29});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);

  // Chip erase: needs the latch and no protection.
  Cycle(*chip, {0xC7});
  EXPECT_EQ(memory[0x1FFFF], 0x12);
  WriteEnable(*chip);
  Cycle(*chip, {0x01, 0x04});
  chip.clock.now += kSpiEepromWriteSeconds;
  WriteEnable(*chip);
  Cycle(*chip, {0xC7});
  chip.clock.now += kSpiEepromEraseSeconds;
  EXPECT_EQ(memory[0x1FFFF], 0x12);
  WriteEnable(*chip);
  Cycle(*chip, {0x01, 0x00});
  chip.clock.now += kSpiEepromWriteSeconds;
  WriteEnable(*chip);
  Cycle(*chip, {0xC7});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x03);
  chip.clock.now += kSpiEepromEraseSeconds;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
  EXPECT_EQ(memory[0x1FFFF], 0xFF);
  EXPECT_EQ(memory[0x1FF00], 0xFF);

  // The smaller parts have no erase command.
  NamedChip small("25LC512");
  small->Memory()[0] = 0x00;
  WriteEnable(*small);
  Cycle(*small, {0xC7});
  small.clock.now += 1;
  EXPECT_EQ(small->Memory()[0], 0x00);
}

}  // namespace
}  // namespace fennark::sim::test
