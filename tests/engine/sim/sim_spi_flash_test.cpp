#include "engine/sim/sim_spi_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <string>

#include "engine/sim/sim_spi_support.h"

namespace fennark::sim::test {
namespace {

// Distinct bytes everywhere, so that a read from the wrong address shows.
void FillPattern(std::vector<std::uint8_t>& memory) {
  for (std::size_t i = 0; i < memory.size(); ++i) {
    memory[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + (i >> 16) * 29 + (i >> 24) * 101 + 3);
  }
}

const SpiFlashPart& PartOf(NamedChip& chip) {
  return dynamic_cast<const SimSpiFlash&>(*chip).Part();
}

TEST(SimSpiFlashIds, JedecResAndRemsAnswerAsThePart) {
  struct Case {
    const char* part;
    Bytes jedec;     // 9F x x x
    Bytes res;       // AB 00 00 00 x x
    Bytes rems;      // 90 00 00 00 x x
    Bytes remsOdd;   // 90 00 00 01 x x
  } cases[] = {
      {"W25Q64FV", {0xEF, 0x40, 0x17}, {0x16, 0x16}, {0xEF, 0x16}, {0x16, 0xEF}},
      {"W25Q256FV", {0xEF, 0x40, 0x19}, {0x18, 0x18}, {0xEF, 0x18}, {0x18, 0xEF}},
      {"MX25L25635F", {0xC2, 0x20, 0x19}, {0x18, 0x18}, {0xC2, 0x18}, {0x18, 0xC2}},
      {"GD25Q64", {0xC8, 0x40, 0x17}, {0x16, 0x16}, {0xC8, 0x16}, {0x16, 0xC8}},
      {"S25FL256S", {0x01, 0x02, 0x19}, {0x18, 0x18}, {0x01, 0x18}, {0x18, 0x01}},
      // ST/Micron M25P: RES, but no 90.
      {"M25P16", {0x20, 0x20, 0x15}, {0x14, 0x14}, {0xFF, 0xFF}, {0xFF, 0xFF}},
      // SST answers AB like 90: maker and device, in the order the address asks.
      {"SST25VF016B", {0xBF, 0x25, 0x41}, {0xBF, 0x41}, {0xBF, 0x41}, {0x41, 0xBF}},
      // A part from before 9F: its one-byte signature by AB, nothing by 90.
      {"M25P20-OLD", {0xFF, 0xFF, 0xFF}, {0x11, 0x11}, {0xFF, 0xFF}, {0xFF, 0xFF}},
      // AT25DF: AB only resumes from power-down.
      {"AT25DF041A", {0x1F, 0x44, 0x01}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), c.jedec) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0xAB, 0, 0, 0, 0xFF, 0xFF}), 4), c.res) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0x90, 0, 0, 0, 0xFF, 0xFF}), 4), c.rems) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0x90, 0, 0, 1, 0xFF, 0xFF}), 4), c.remsOdd) << c.part;
    // Nothing is driven during the opcode and address bytes.
    EXPECT_EQ(Cycle(*chip, {0x90, 0, 0, 0})[0], 0xFF) << c.part;
  }
}

TEST(SimSpiFlashIds, UniqueIdAfterItsDummyBytesAnd15Id) {
  const Bytes ff8(8, 0xFF);
  struct Case {
    const char* part;
    Bytes before;         // cycle sent first
    std::size_t dummies;  // bytes between 4B and the id
  } cases[] = {
      {"W25Q64FV", {}, 4},
      {"W25Q256FV", {0xB7}, 5},  // one more in 4-byte mode
      {"S25FL256S", {}, 4},      // OTP read: address 000000 and a dummy byte
      {"GD25Q64", {}, 4},
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    if (!c.before.empty()) Cycle(*chip, c.before);
    Bytes frame{0x4B};
    frame.resize(1 + c.dummies, 0x00);
    frame.insert(frame.end(), 8, 0xFF);
    const Bytes id = Answer(Cycle(*chip, frame), 1 + c.dummies);
    EXPECT_EQ(id, PartOf(chip).uniqueId) << c.part;
    EXPECT_NE(id, ff8) << c.part;
  }
  NamedChip w64("W25Q64FV"), w128("W25Q128FV");
  EXPECT_NE(PartOf(w64).uniqueId, PartOf(w128).uniqueId);

  NamedChip macronix("MX25L6405D");  // no unique id
  EXPECT_EQ(Answer(Cycle(*macronix, {0x4B, 0, 0, 0, 0, 0xFF, 0xFF}), 5), Bytes(2, 0xFF));

  NamedChip atmel("AT25F512B");
  EXPECT_EQ(Answer(Cycle(*atmel, {0x15, 0xFF, 0xFF}), 1), (Bytes{0x1F, 0x65}));
  NamedChip winbond("W25Q64FV");  // 15 is status register 3 there
  WriteEnable(*winbond);
  Cycle(*winbond, {0x11, 0x60});
  winbond.clock.now += 1;
  EXPECT_EQ(Answer(Cycle(*winbond, {0x15, 0xFF, 0xFF}), 1), (Bytes{0x60, 0x60}));
}

TEST(SimSpiFlashRegisters, EveryWriteForm) {
  constexpr int kNone = -1;  // the part does not answer the read
  struct Case {
    const char* part;
    std::vector<Bytes> cycles;
    int sr1, sr2, sr3;  // then read by 05, 35, 15
  } cases[] = {
      {"W25Q64FV", {{0x06}, {0x01, 0x1C}}, 0x1C, 0x00, 0x00},
      {"W25Q64FV", {{0x06}, {0x01, 0x1C, 0x02}}, 0x1C, 0x02, 0x00},
      {"W25Q64FV", {{0x06}, {0x31, 0x42}}, 0x00, 0x42, 0x00},
      {"W25Q64FV", {{0x06}, {0x11, 0x60}}, 0x00, 0x00, 0x60},
      {"W25Q64FV", {{0x06}, {0x01, 0xFF, 0xFF}}, 0xFC, 0x7B, 0x00},  // read-only bits stay
      {"W25Q64FV", {{0x01, 0x1C}}, 0x00, 0x00, 0x00},                 // no write enable
      {"W25Q64FV", {{0x06}, {0x01, 0x1C, 0x02, 0x00}}, 0x02, 0x00, 0x00},  // too long: latch stays
      {"W25Q64FV", {{0x06}, {0x31, 0x42, 0x00}}, 0x02, 0x00, 0x00},
      {"W25Q64FV", {{0x50}, {0x01, 0x1C}}, 0x1C, 0x00, 0x00},  // 50 instead of 06
      {"W25Q64FV", {{0x50}, {0x05, 0xFF}, {0x01, 0x1C}}, 0x00, 0x00, 0x00},  // only the next cycle
      {"GD25Q64", {{0x06}, {0x01, 0x00, 0x02}}, 0x00, 0x02, kNone},
      {"GD25Q64", {{0x06}, {0x11, 0x60}}, 0x02, 0x00, kNone},  // no register 3
      // One register: the second byte is not register 2, and 50 is not a command.
      {"MX25L6405D", {{0x06}, {0x01, 0x3C, 0x02}}, 0x3C, kNone, kNone},
      {"MX25L6405D", {{0x50}, {0x01, 0x3C}}, 0x00, kNone, kNone},
      // SST: power-up protection 0x1C; EWSR or WREN lets 01 through.
      {"SST25VF016B", {{0x50}, {0x01, 0x00}}, 0x00, kNone, kNone},
      {"SST25VF016B", {{0x06}, {0x01, 0x00}}, 0x00, kNone, kNone},
      {"SST25VF016B", {{0x06}, {0x01, 0xFF}}, 0xBC, kNone, kNone},
      // 50 01 value in one cycle: the part decodes one instruction per cycle, so the
      // register keeps its value.
      {"SST25VF016B", {{0x06}, {0x50, 0x01, 0x00}, {0x05, 0xFF}, {0x04}}, 0x1C, kNone, kNone},
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    for (const Bytes& cycle : c.cycles) Cycle(*chip, cycle);
    chip.clock.now += 1;
    const int read[3] = {ReadRegister(*chip, 0x05), ReadRegister(*chip, 0x35),
                         ReadRegister(*chip, 0x15)};
    const int expected[3] = {c.sr1, c.sr2, c.sr3};
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(read[r], expected[r] == kNone ? 0xFF : expected[r])
          << c.part << " cycle " << &c - cases << " register " << r + 1;
    }
  }
}

TEST(SimSpiFlashRead, ReadFormsAddressesAndWrap) {
  struct Case {
    const char* part;
    Bytes before;
    std::uint8_t opcode;
    std::uint32_t address;
    int addressBytes;
    std::size_t dummies;
    std::uint32_t from;  // where the answer comes from; kNoAnswer: all 0xFF
  };
  constexpr std::uint32_t kNoAnswer = 0xFFFFFFFF;
  const Case cases[] = {
      {"W25Q64FV", {}, 0x03, 0x123456, 3, 0, 0x123456},
      {"W25Q64FV", {}, 0x0B, 0x123456, 3, 1, 0x123456},
      {"W25Q64FV", {}, 0x03, 0x7FFFFE, 3, 0, 0x7FFFFE},  // rolls over to 0
      {"W25Q64FV", {}, 0x13, 0x00123456, 4, 0, kNoAnswer},  // no 4-byte read at 8 MiB
      {"W25Q256FV", {}, 0x13, 0x01ABCDEF, 4, 0, 0x01ABCDEF},
      {"W25Q256FV", {}, 0x03, 0x01ABCDEF, 3, 0, 0x00ABCDEF},  // 3-byte mode: lowest 16 MiB
      {"W25Q256FV", {0xB7}, 0x03, 0x01ABCDEF, 4, 0, 0x01ABCDEF},
      {"W25Q256FV", {0xB7}, 0x0B, 0x01ABCDEF, 4, 1, 0x01ABCDEF},
      {"W25Q256FV", {0xB7}, 0x03, 0x01FFFFFE, 4, 0, 0x01FFFFFE},
      {"S25FL256S", {}, 0x13, 0x01ABCDEF, 4, 0, 0x01ABCDEF},
  };
  std::map<std::string, std::unique_ptr<NamedChip>> chips;  // filling 32 MiB once is enough
  for (const Case& c : cases) {
    auto& slot = chips[c.part];
    if (!slot) {
      slot = std::make_unique<NamedChip>(c.part);
      FillPattern((*slot)->Memory());
    }
    NamedChip& chip = *slot;
    Cycle(*chip, {0xE9});  // every case starts in 3-byte mode
    if (!c.before.empty()) Cycle(*chip, c.before);
    const Bytes got = ReadData(*chip, c.opcode, c.address, c.addressBytes, 6, c.dummies);
    const Bytes want = c.from == kNoAnswer ? Bytes(6, 0xFF) : Slice(chip->Memory(), c.from, 6);
    EXPECT_EQ(got, want) << c.part << " " << std::hex << int(c.opcode) << " " << c.address;
  }
}

TEST(SimSpiFlashProgram, PageBufferWrapsAndProgrammingOnlyClearsBits) {
  NamedChip chip("W25Q64FV");
  auto& memory = chip->Memory();
  auto program = [&](std::uint32_t address, const Bytes& data) {
    WriteEnable(*chip);
    Cycle(*chip, Addressed(0x02, address, 3, data));
    chip.clock.now += 0.01;
  };

  // 16 bytes from column F8: eight to the page's end, eight more from its start.
  Bytes data(16);
  std::iota(data.begin(), data.end(), 0x40);
  program(0x1F8, data);
  EXPECT_EQ(Slice(memory, 0x1F8, 8), Bytes(data.begin(), data.begin() + 8));
  EXPECT_EQ(Slice(memory, 0x100, 8), Bytes(data.begin() + 8, data.end()));
  EXPECT_EQ(memory[0x108], 0xFF);
  EXPECT_EQ(memory[0x200], 0xFF);
  EXPECT_EQ(memory[0x0FF], 0xFF);

  // Over programmed bytes only the cleared bits count.
  program(0x1F8, {0x0F, 0xFF, 0x00});
  EXPECT_EQ(memory[0x1F8], 0x40 & 0x0F);
  EXPECT_EQ(memory[0x1F9], 0x41);
  EXPECT_EQ(memory[0x1FA], 0x00);

  // More than a page: the last 256 bytes stay in the buffer.
  Bytes long_(300);
  for (std::size_t i = 0; i < long_.size(); ++i) long_[i] = static_cast<std::uint8_t>(i);
  program(0x4000, long_);
  for (std::uint32_t c = 0; c < 256; ++c) {
    const std::size_t last = c < 44 ? c + 256 : c;
    ASSERT_EQ(memory[0x4000 + c], long_[last]) << c;
  }
  EXPECT_EQ(memory[0x4100], 0xFF);

  // An address without data programs nothing and keeps the latch.
  WriteEnable(*chip);
  Cycle(*chip, Addressed(0x02, 0x8000, 3));
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x02);
}

TEST(SimSpiFlashWriteEnable, LatchRules) {
  struct Case {
    const char* what;
    std::vector<Bytes> cycles;
    bool latch;  // WEL once every operation has ended
  } cases[] = {
      {"06", {{0x06}}, true},
      {"06 then 04", {{0x06}, {0x04}}, false},
      {"06 with a byte more", {{0x06, 0x00}}, false},
      {"04 with a byte more", {{0x06}, {0x04, 0x00}}, true},
      {"page program", {{0x06}, {0x02, 0, 0, 0, 0x12}}, false},
      {"chip erase", {{0x06}, {0xC7}}, false},
      {"chip erase 60", {{0x06}, {0x60}}, false},
      {"register write", {{0x06}, {0x01, 0x00}}, false},
      {"dropped register write", {{0x06}, {0x01, 0x00, 0x00, 0x00}}, true},
      {"read", {{0x06}, {0x03, 0, 0, 0, 0xFF}}, true},
      {"status read", {{0x06}, {0x05, 0xFF}}, true},
  };
  for (const Case& c : cases) {
    NamedChip chip("W25Q64FV");
    for (const Bytes& cycle : c.cycles) Cycle(*chip, cycle);
    chip.clock.now += 100;
    EXPECT_EQ((ReadRegister(*chip, 0x05) & 0x02) != 0, c.latch) << c.what;
  }
}

TEST(SimSpiFlashErase, ChipEraseClearsTheArrayAndOnlyStatusReadsAnswerMeanwhile) {
  NamedChip chip("W25Q64FV");
  auto& memory = chip->Memory();
  FillPattern(memory);
  const auto before = memory;

  WriteEnable(*chip);
  Cycle(*chip, {0xC7, 0x00});  // a byte too many: not executed
  EXPECT_EQ(memory, before);
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x02);

  Cycle(*chip, {0xC7});
  EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0xFF; }));
  chip.clock.now += 1;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x03);
  EXPECT_EQ(ReadRegister(*chip, 0x35), 0x00);  // the other status reads answer as well
  EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), Bytes(3, 0xFF));
  Cycle(*chip, {0x04});  // ignored: the latch stays until the erase ends
  Cycle(*chip, {0x06});
  Cycle(*chip, {0x02, 0, 0, 0, 0x00});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x03);
  EXPECT_EQ(memory[0], 0xFF);

  chip.clock.now += 16;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
  EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), (Bytes{0xEF, 0x40, 0x17}));

  // Without the latch nothing is erased.
  memory[5] = 0x00;
  Cycle(*chip, {0xC7});
  EXPECT_EQ(memory[5], 0x00);
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
}

TEST(SimSpiFlashErase, SectorAndBlockErasesOfEachPartWithTheirTimes) {
  constexpr std::uint32_t k4K = 0x1000, k32K = 0x8000, k64K = 0x10000, k16M = 0x1000000;
  struct Erase {
    std::uint8_t opcode;
    std::uint32_t size;
    double seconds;  // typical erase time
    int addressBytes = 3;
  };
  struct Case {
    const char* part;
    std::vector<Erase> erases;
    Bytes lacks;  // erase instructions the part does not have
  } cases[] = {
      {"W25Q64FV", {{0x20, k4K, 0.045}, {0x52, k32K, 0.120}, {0xD8, k64K, 0.150}}, {0x21, 0x5C, 0xDC}},
      {"W25Q256FV",
       {{0x20, k4K, 0.045}, {0x52, k32K, 0.120}, {0xD8, k64K, 0.150}, {0x21, k4K, 0.045, 4},
        {0xDC, k64K, 0.150, 4}},
       {0x5C}},
      {"GD25Q64", {{0x20, k4K, 0.050}, {0x52, k32K, 0.150}, {0xD8, k64K, 0.250}}, {0x21}},
      {"MX25L6405D", {{0x20, k4K, 0.040}, {0x52, k32K, 0.200}, {0xD8, k64K, 0.400}}, {0xDC}},
      {"MX25L25635F",
       {{0x21, k4K, 0.040, 4}, {0x5C, k32K, 0.200, 4}, {0xDC, k64K, 0.400, 4}, {0x52, k32K, 0.200}},
       {}},
      {"S25FL256S", {{0xD8, k64K, 0.130}, {0xDC, k64K, 0.130, 4}}, {0x52, 0x5C}},
      {"M25P16", {{0xD8, k64K, 0.600}}, {0x20, 0x52}},
      {"M25P20-OLD", {{0xD8, k64K, 0.600}}, {0x20, 0x52}},
      {"AT25DF041A", {{0x20, k4K, 0.050}, {0x52, k32K, 0.250}, {0xD8, k64K, 0.400}}, {}},
      {"AT25F512B", {{0x20, k4K, 0.035}, {0x52, k32K, 0.250}, {0xD8, k32K, 0.250}}, {}},
      {"SST25VF016B", {{0x20, k4K, 0.018}, {0x52, k32K, 0.018}, {0xD8, k64K, 0.018}}, {0x21}},
  };
  for (const Case& c : cases) {
    for (const Erase& e : c.erases) {
      NamedChip chip(c.part);
      WriteEnable(*chip);
      Cycle(*chip, {0x01, 0x00});  // parts that power up protected
      chip.clock.now += 1;
      auto& memory = chip->Memory();
      FillPattern(memory);
      const auto before = memory;
      // An address inside the second block of the erase's size (above 16 MiB for the
      // four-byte forms).
      const std::uint32_t start = (e.addressBytes == 4 ? k16M : 0) + e.size;
      const std::string what = std::string(c.part) + " " + std::to_string(e.opcode);
      WriteEnable(*chip);
      Cycle(*chip, Addressed(e.opcode, start + e.size / 2 + 3, e.addressBytes));
      for (std::uint32_t i = 0; i < memory.size(); ++i) {
        const bool inside = i >= start && i < start + e.size;
        if (memory[i] != (inside ? 0xFF : before[i])) {
          ADD_FAILURE() << what << ": byte " << i << (inside ? " not erased" : " erased");
          break;
        }
      }
      chip.clock.now += e.seconds * 0.99;
      EXPECT_EQ(ReadRegister(*chip, 0x05) & 0x03, 0x03) << what << ": busy for its time";
      chip.clock.now += e.seconds * 0.02;
      EXPECT_EQ(ReadRegister(*chip, 0x05) & 0x03, 0x00) << what;
      EXPECT_EQ(chip->IgnoredCommands(), 0u) << what;
    }
    for (std::uint8_t opcode : c.lacks) {
      NamedChip chip(c.part);
      auto& memory = chip->Memory();
      FillPattern(memory);
      const auto before = memory;
      WriteEnable(*chip);
      Cycle(*chip, Addressed(opcode, 0x1000, opcode == 0x21 || opcode == 0x5C || opcode == 0xDC ? 4 : 3));
      EXPECT_EQ(memory, before) << c.part << " " << int(opcode);
      EXPECT_EQ(chip->IgnoredCommands(), 1u) << c.part << " " << int(opcode);
    }
  }
}

TEST(SimSpiFlashErase, WhatAnEraseNeedsAndWhatTheChipDropsInstead) {
  NamedChip chip("W25Q64FV");
  auto& memory = chip->Memory();
  FillPattern(memory);
  const auto before = memory;
  // No write enable; a byte too many; a protected array: nothing erased, each one counted.
  Cycle(*chip, {0x20, 0x00, 0x10, 0x00});
  WriteEnable(*chip);
  Cycle(*chip, {0x20, 0x00, 0x10, 0x00, 0x00});
  Cycle(*chip, {0x01, 0x04});
  chip.clock.now += 1;
  WriteEnable(*chip);
  Cycle(*chip, {0xD8, 0x00, 0x00, 0x00});
  EXPECT_EQ(memory, before);
  EXPECT_EQ(chip->IgnoredCommands(), 3u);

  WriteEnable(*chip);
  Cycle(*chip, {0x01, 0x00});
  chip.clock.now += 1;
  WriteEnable(*chip);
  Cycle(*chip, {0x20, 0x00, 0x10, 0x00});
  // Busy: a program, a read and a write enable are dropped, status reads answer.
  Cycle(*chip, {0x06});
  Cycle(*chip, {0x02, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Answer(Cycle(*chip, {0x03, 0x00, 0x10, 0x00, 0xFF}), 4), Bytes{0xFF});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x03);
  EXPECT_EQ(chip->IgnoredCommands(), 6u);
  EXPECT_EQ(memory[0], before[0]);

  // The S series erases 4 KiB only in its parameter sectors at the bottom.
  NamedChip spansion("S25FL256S");
  auto& array = spansion->Memory();
  FillPattern(array);
  WriteEnable(*spansion);
  Cycle(*spansion, {0x20, 0x01, 0xF0, 0x00});
  EXPECT_EQ(array[0x1F000], 0xFF);
  spansion.clock.now += 1;
  const std::uint8_t above = array[0x20000];
  WriteEnable(*spansion);
  Cycle(*spansion, {0x20, 0x02, 0x00, 0x00});
  EXPECT_EQ(array[0x20000], above);
  EXPECT_EQ(spansion->IgnoredCommands(), 1u);
}

TEST(SimSpiFlashProtection, BlockProtectBitsStopProgramAndErase) {
  struct Case {
    const char* part;
    std::uint8_t status;
    bool protects;
  } cases[] = {
      {"W25Q64FV", 0x04, true},     {"W25Q64FV", 0x1C, true},   {"W25Q64FV", 0x80, false},
      {"MX25L6405D", 0x20, true},   {"MX25L6405D", 0x40, false},  // BP3; QE
      {"S25FL256S", 0x08, true},    {"GD25Q64", 0x10, true},
      {"SST25VF016B", 0x20, true},  {"SST25VF016B", 0x80, false},  // BP3; BPL
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    auto& memory = chip->Memory();
    WriteEnable(*chip);
    Cycle(*chip, {0x01, c.status});
    chip.clock.now += 1;
    ASSERT_EQ(ReadRegister(*chip, 0x05), c.status) << c.part;

    memory[0x10] = 0x00;
    WriteEnable(*chip);
    Cycle(*chip, {0xC7});
    chip.clock.now += 100;
    EXPECT_EQ(memory[0x10] == 0xFF, !c.protects) << c.part << " erase " << int(c.status);

    WriteEnable(*chip);
    Cycle(*chip, {0x02, 0x00, 0x02, 0x00, 0x5A});
    chip.clock.now += 1;
    EXPECT_EQ(memory[0x200] == 0x5A, !c.protects) << c.part << " program " << int(c.status);
  }
}

TEST(SimSpiFlashProtection, SstAndAtmelPartsPowerUpProtected) {
  struct Case {
    const char* part;
    std::uint8_t powerUp;
    std::uint8_t unprotected;  // register 1 after 06, 01 00
  } cases[] = {
      {"SST25VF016B", 0x1C, 0x00},
      {"SST25VF040B", 0x1C, 0x00},
      {"AT25DF041A", 0x1C, 0x10},  // bit 4 reads the WP# pin
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    auto& memory = chip->Memory();
    EXPECT_EQ(ReadRegister(*chip, 0x05), c.powerUp) << c.part;
    WriteEnable(*chip);
    Cycle(*chip, {0x02, 0x00, 0x01, 0x00, 0x5A});
    chip.clock.now += 1;
    EXPECT_EQ(memory[0x100], 0xFF) << c.part;

    WriteEnable(*chip);
    Cycle(*chip, {0x01, 0x00});
    chip.clock.now += 1;
    EXPECT_EQ(ReadRegister(*chip, 0x05), c.unprotected) << c.part;
    WriteEnable(*chip);
    Cycle(*chip, {0x02, 0x00, 0x01, 0x00, 0x5A});
    chip.clock.now += 1;
    EXPECT_EQ(memory[0x100], 0x5A) << c.part;
  }
}

TEST(SimSpiFlashFourByte, B7AndE9SwitchTheAddressLength) {
  NamedChip chip("W25Q256FV");
  auto& memory = chip->Memory();
  FillPattern(memory);
  auto program = [&](std::uint8_t opcode, std::uint32_t address, int addressBytes) {
    WriteEnable(*chip);
    Cycle(*chip, Addressed(opcode, address, addressBytes, {0x00}));
    chip.clock.now += 1;
  };

  Cycle(*chip, {0xB7});
  EXPECT_EQ(ReadRegister(*chip, 0x15) & 0x01, 0x01);  // ADS shows the mode
  program(0x02, 0x01000010, 4);
  EXPECT_EQ(memory[0x01000010], 0x00);
  EXPECT_NE(memory[0x00000010], 0x00);

  Cycle(*chip, {0xE9});
  EXPECT_EQ(ReadRegister(*chip, 0x15) & 0x01, 0x00);
  program(0x02, 0x00000020, 3);
  EXPECT_EQ(memory[0x00000020], 0x00);
  EXPECT_EQ(ReadData(*chip, 0x03, 0x000020, 3, 1), Bytes{0x00});

  // 12 takes four address bytes in either mode.
  program(0x12, 0x01000030, 4);
  EXPECT_EQ(memory[0x01000030], 0x00);

  // Parts of 16 MiB and less have neither.
  NamedChip small("W25Q128FV");
  FillPattern(small->Memory());
  Cycle(*small, {0xB7});
  EXPECT_EQ(ReadData(*small, 0x03, 0x123456, 3, 2), Slice(small->Memory(), 0x123456, 2));
  WriteEnable(*small);
  Cycle(*small, Addressed(0x12, 0x00000040, 4, {0x00}));
  small.clock.now += 1;
  EXPECT_NE(small->Memory()[0x40], 0x00);
}

TEST(SimSpiFlashPowerDown, B9SilencesTheChipUntilAB) {
  struct Case {
    const char* part;
    std::uint8_t res;  // what AB answers on waking
  } cases[] = {{"W25Q256FV", 0x18}, {"MX25L25635F", 0x18}, {"W25Q64FV", 0x16}, {"M25P16", 0x14}};
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    auto& memory = chip->Memory();
    const Bytes jedec = Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1);
    Cycle(*chip, {0xB9});
    EXPECT_TRUE(chip->PoweredDown()) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), Bytes(3, 0xFF)) << c.part;
    EXPECT_EQ(ReadRegister(*chip, 0x05), 0xFF) << c.part;
    EXPECT_EQ(ReadData(*chip, 0x13, 0, 4, 4), Bytes(4, 0xFF)) << c.part;
    WriteEnable(*chip);
    Cycle(*chip, {0x02, 0, 0, 0, 0x00});
    Cycle(*chip, {0x17, 0x80});
    EXPECT_EQ(memory[0], 0xFF) << c.part;

    EXPECT_EQ(Answer(Cycle(*chip, {0xAB, 0, 0, 0, 0xFF}), 4), Bytes{c.res}) << c.part;
    EXPECT_FALSE(chip->PoweredDown()) << c.part;
    EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), jedec) << c.part;
    EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00) << c.part;  // the 06 was not taken
  }
  NamedChip chip("W25Q64FV");
  Cycle(*chip, {0xB9, 0x00});  // a byte too many: stays awake
  EXPECT_FALSE(chip->PoweredDown());
  Cycle(*chip, {0xB9});
  Cycle(*chip, {0xAB});  // AB alone wakes too
  EXPECT_FALSE(chip->PoweredDown());
}

TEST(SimSpiFlashBankRegister, SpansionB9And16And17) {
  NamedChip chip("S25FL256S");
  auto& memory = chip->Memory();
  FillPattern(memory);
  auto bank = [&] { return ReadRegister(*chip, 0x16); };

  Cycle(*chip, {0xB9});
  EXPECT_FALSE(chip->PoweredDown());
  EXPECT_EQ(bank(), 0x00);
  EXPECT_EQ(ReadData(*chip, 0x03, 0x01ABCDEF, 3, 4), Slice(memory, 0x00ABCDEF, 4));

  // 17 80: extended addressing, 03 and 02 take four address bytes.
  Cycle(*chip, {0x17, 0x80});
  EXPECT_EQ(bank(), 0x80);
  EXPECT_EQ(ReadData(*chip, 0x03, 0x01ABCDEF, 4, 4), Slice(memory, 0x01ABCDEF, 4));
  WriteEnable(*chip);
  Cycle(*chip, Addressed(0x02, 0x01000100, 4, {0x00}));
  chip.clock.now += 1;
  EXPECT_EQ(memory[0x01000100], 0x00);

  // 17 01: three-byte addresses in the upper 16 MiB; unused bits do not stick.
  Cycle(*chip, {0x17, 0x01});
  EXPECT_EQ(ReadData(*chip, 0x03, 0x00ABCDEF, 3, 4), Slice(memory, 0x01ABCDEF, 4));
  Cycle(*chip, {0x17, 0xFF});
  EXPECT_EQ(bank(), 0x81);
  Cycle(*chip, {0x17, 0x00, 0x00});  // too long: dropped
  EXPECT_EQ(bank(), 0x81);

  // B9 then 01: the register write goes to the bank register, without 06.
  Cycle(*chip, {0xB9});
  Cycle(*chip, {0x01, 0x80});
  EXPECT_EQ(bank(), 0x80);
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
  // ... only in the cycle right after B9.
  Cycle(*chip, {0xB9});
  Cycle(*chip, {0x05, 0xFF});
  Cycle(*chip, {0x01, 0x00});
  EXPECT_EQ(bank(), 0x80);

  // Status register 1: the error flags are not writable.
  WriteEnable(*chip);
  Cycle(*chip, {0x01, 0xFF});
  chip.clock.now += 1;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x9C);

  // Winbond has no bank register: 16 and 17 are not commands there.
  NamedChip winbond("W25Q256FV");
  Cycle(*winbond, {0x17, 0x80});
  EXPECT_EQ(ReadRegister(*winbond, 0x16), 0xFF);
  FillPattern(winbond->Memory());
  EXPECT_EQ(ReadData(*winbond, 0x03, 0x00ABCDEF, 3, 2), Slice(winbond->Memory(), 0x00ABCDEF, 2));
}

TEST(SimSpiFlashSst, WordProgramFromFirstWordToWriteDisable) {
  const double kWordProgram = 0.00001;  // at most
  NamedChip chip("SST25VF016B");
  auto& memory = chip->Memory();
  WriteEnable(*chip);
  Cycle(*chip, {0x01, 0x00});
  chip.clock.now += 1;

  // Without the latch AD does nothing.
  Cycle(*chip, {0xAD, 0x00, 0x10, 0x00, 0x11, 0x22});
  EXPECT_EQ(memory[0x1000], 0xFF);
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);

  WriteEnable(*chip);
  Cycle(*chip, {0xAD, 0x00, 0x10, 0x01, 0x11, 0x22});  // A0 is ignored: words are even
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x43);          // busy, latch, AAI
  Cycle(*chip, {0xAD, 0x99, 0x99});                    // busy: ignored
  chip.clock.now += kWordProgram;
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x42);
  // Other commands are ignored while the word program runs.
  EXPECT_EQ(ReadData(*chip, 0x03, 0x1000, 3, 2), Bytes(2, 0xFF));
  EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), Bytes(3, 0xFF));
  Cycle(*chip, {0xAD, 0x33});  // a byte short: dropped
  for (std::uint8_t d : {0x33, 0x55, 0x77}) {
    Cycle(*chip, {0xAD, d, static_cast<std::uint8_t>(d + 0x11)});
    chip.clock.now += kWordProgram;
  }
  Cycle(*chip, {0x04});
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
  EXPECT_EQ(Slice(memory, 0x0FFF, 10),
            (Bytes{0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xFF}));
  EXPECT_EQ(ReadData(*chip, 0x03, 0x1000, 3, 2), (Bytes{0x11, 0x22}));

  // After 04 a bare AD is no word program.
  Cycle(*chip, {0xAD, 0x00, 0x00});
  EXPECT_EQ(memory[0x1008], 0xFF);

  // 02 programs a single byte on these parts.
  WriteEnable(*chip);
  Cycle(*chip, {0x02, 0x00, 0x20, 0x00, 0xAA, 0xBB, 0xCC});
  chip.clock.now += 1;
  EXPECT_EQ(Slice(memory, 0x2000, 3), (Bytes{0xAA, 0xFF, 0xFF}));

  // Protected at power-up: the first word is refused.
  NamedChip locked("SST25VF016B");
  WriteEnable(*locked);
  Cycle(*locked, {0xAD, 0x00, 0x10, 0x00, 0x11, 0x22});
  EXPECT_EQ(locked->Memory()[0x1000], 0xFF);
  EXPECT_EQ(ReadRegister(*locked, 0x05), 0x1E);
}

}  // namespace
}  // namespace fennark::sim::test
