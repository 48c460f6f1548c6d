// What all simulated SPI chips share (busy times, faults) and how they are made from a
// chip-table record, including a record with the wrong family.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/sim/sim_spi_eeprom.h"
#include "engine/sim/sim_spi_flash.h"
#include "engine/sim/sim_spi_support.h"

namespace fennark::sim::test {
namespace {

// Folds the bytes together first one highest, so EF 40 17 becomes 0xEF4017 and an answer compares
// directly with a record's signature. An empty answer gives 0, and beyond four bytes the earliest
// would shift out of the top.
std::uint32_t Number(const Bytes& bytes) {
  std::uint32_t n = 0;
  for (std::uint8_t b : bytes) n = n << 8 | b;
  return n;
}

// The byte clocked in while 9F goes out is no answer, so it is dropped and three remain. A part
// that does not know 9F leaves the line high, which comes out as 0xFFFFFF.
std::uint32_t JedecAnswer(SpiDevice& chip) {
  return Number(Answer(Cycle(chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1));
}

// AB takes three address bytes before its answer, hence four bytes dropped. Two answer bytes are
// read, so a one-byte id shows twice: 0x16 gives 0x1616.
std::uint32_t ResAnswer(SpiDevice& chip) {
  return Number(Answer(Cycle(chip, {0xAB, 0, 0, 0, 0xFF, 0xFF}), 4));
}

// Polls 05 as the program's wait-ready does, one millisecond of model time per poll.
bool WaitReady(SpiDevice& chip, SimClock& clock) {
  // The bound makes a chip that stays busy end the loop after 100 s of model time. No real time is
  // waited, since the loop itself moves the clock.
  for (int polls = 0; polls < 100000; ++polls) {
    if ((ReadRegister(chip, 0x05) & 0x01) == 0) return true;
    clock.now += 0.001;
  }
  return false;
}

// Typical and datasheet maximum of each operation: a chip is busy for the first, or with slow
// chips set for the second, on the scaled clock.
TEST(SimSpiBusyTimes, EachOperationIsBusyForItsTypicalOrItsMaximumTimeOnTheScaledClock) {
  // Not 1, so that a model which ignored the scale would still be busy at the second status read
  // below.
  constexpr double kScale = 0.25;
  struct Case {
    const char* part;
    Bytes operation;  // sent after 06
    BusyTime time;    // before scaling
  } cases[] = {
      {"W25Q64FV", {0x01, 0x00}, {0.010, 0.015}},
      {"W25Q64FV", {0x31, 0x00}, {0.010, 0.015}},
      {"W25Q64FV", {0x02, 0, 0, 0, 0x00}, {0.0007, 0.003}},
      {"W25Q64FV", {0xC7}, {16.0, 100.0}},  // about 2 s per MiB
      {"W25Q64FV", {0x20, 0, 0x10, 0}, {0.045, 0.400}},
      {"GD25Q64", {0x02, 0, 0, 0, 0x00}, {0.0006, 0.0024}},
      {"MX25L6405D", {0x60}, {16.0, 100.0}},
      {"MX25L6405D", {0x02, 0, 0, 0, 0x00}, {0.0014, 0.005}},
      {"M25P16", {0xC7}, {4.0, 40.0}},
      {"M25P16", {0x02, 0, 0, 0, 0x00}, {0.00064, 0.005}},
      {"S25FL256S", {0xC7}, {64.0, 448.0}},
      {"S25FL256S", {0x12, 0x01, 0, 0, 0, 0x00}, {0.00025, 0.00075}},
      {"AT25DF041A", {0x02, 0, 0, 0, 0x00}, {0.001, 0.005}},
      {"SST25VF016B", {0x01, 0x00}, {0.010, 0.015}},
      {"SST25VF016B", {0xAD, 0, 0, 0, 0x00, 0x00}, {0.000007, 0.00001}},
      {"SST25VF016B", {0x02, 0, 0, 0, 0x00}, {0.000007, 0.00001}},
      {"25LC512", {0x02, 0, 0, 0x00}, {kSpiEepromWriteSeconds, kSpiEepromWriteSeconds}},
      {"25LC512", {0x01, 0x80}, {kSpiEepromWriteSeconds, kSpiEepromWriteSeconds}},
      {"25LC040", {0x0A, 0x10, 0x00}, {kSpiEepromWriteSeconds, kSpiEepromWriteSeconds}},
      {"25LC1024", {0xC7}, {kSpiEepromEraseSeconds, kSpiEepromEraseSeconds}},
  };
  // The clock's slowChips flag picks which column applies. The EEPROM rows have the same figure in
  // both, so for them the flag must change nothing.
  for (const bool slow : {false, true}) {
    for (const Case& c : cases) {
      NamedChip chip(c.part, kScale);
      chip.clock.slowChips = slow;
      const double seconds = slow ? c.time.maximum : c.time.typical;
      const std::string what = std::string(c.part) + " " + std::to_string(c.operation[0]) + (slow ? " slow" : "");
      // Starting away from zero shows up a busy end that is counted from zero instead of from the
      // present time.
      chip.clock.now = 3.0;
      const std::string part = c.part;
      // The rfind calls test for a prefix. Operation 01 is left out because there the status write
      // is itself what gets timed.
      if ((part.rfind("SST", 0) == 0 || part.rfind("AT25DF", 0) == 0) && c.operation[0] != 0x01) {
        // These power up protected.
        WriteEnable(*chip);
        // Writing 0 to the status register takes the protection off; with it on, the program to be
        // timed would be refused and the chip never busy.
        Cycle(*chip, {0x01, 0x00});
        // Lets the status write finish, since a busy chip would drop the 06 that follows.
        chip.clock.now += 1;
      }
      const double began = chip.clock.now;
      WriteEnable(*chip);
      Cycle(*chip, c.operation);
      // Samples 0.1 % before and after the expected end. For the W25Q64FV page program that is 0.7
      // ms * 0.25 = 175 us, so busy at 174.8 us and ready at 175.2 us.
      chip.clock.now = began + seconds * kScale * 0.999;
      EXPECT_EQ(ReadRegister(*chip, 0x05) & 0x01, 0x01) << what;
      chip.clock.now = began + seconds * kScale * 1.001;
      // AAI keeps the latch until 04.
      EXPECT_EQ(ReadRegister(*chip, 0x05) & 0x03, c.operation[0] == 0xAD ? 0x02 : 0x00) << what;
      // Confirms that the chip accepted every frame sent, the preparation included.
      EXPECT_EQ(chip->IgnoredCommands(), 0u) << what;
    }
  }
}

TEST(SimSpiFaults, WhatTheBusReadsAndWhatTheChipKeeps) {
  struct Case {
    const char* part;
    int addressBytes;
    SpiFault fault;
    std::uint8_t idByte;  // each byte of the 9F answer
    std::uint8_t status;  // 05, after 06 and a long wait
    // With MISO low just the chip's output is lost: commands still arrive, so the write lands
    // although everything reads 0. A stuck busy chip drops the 06 too, which is why its status is
    // 0x01 without the latch bit 0x02.
    bool stores;          // a write lands in the array
  } cases[] = {
      {"W25Q64FV", 3, SpiFault::kNoChip, 0xFF, 0xFF, false},
      {"W25Q64FV", 3, SpiFault::kMisoLow, 0x00, 0x00, true},
      {"W25Q64FV", 3, SpiFault::kStuckBusy, 0xFF, 0x01, false},
      {"25LC512", 2, SpiFault::kNoChip, 0xFF, 0xFF, false},
      {"25LC512", 2, SpiFault::kMisoLow, 0x00, 0x00, true},
      {"25LC512", 2, SpiFault::kStuckBusy, 0xFF, 0x01, false},
  };
  for (const Case& c : cases) {
    NamedChip chip(c.part);
    auto& memory = chip->Memory();
    // Differs from the blank 0xFF, so a read that gives 0xFF under a fault did not come from the
    // array, and the 0x00 after the fault is cleared did.
    memory[0x40] = 0x00;
    // Taken before the fault is set, as the reference for the chip's answer once it is cleared.
    const std::uint32_t id = JedecAnswer(*chip);
    chip->SetFault(c.fault);
    EXPECT_EQ(Answer(Cycle(*chip, {0x9F, 0xFF, 0xFF, 0xFF}), 1), Bytes(3, c.idByte)) << c.part;
    EXPECT_EQ(ReadData(*chip, 0x03, 0x40, c.addressBytes, 2), Bytes(2, c.idByte)) << c.part;
    WriteEnable(*chip);
    Cycle(*chip, Addressed(0x02, 0x80, c.addressBytes, {0x00}));
    // Far longer than a byte write takes, so a busy bit still set comes from the fault and not
    // from the write.
    chip.clock.now += 1000;
    EXPECT_EQ(ReadRegister(*chip, 0x05), c.status) << c.part << " fault " << int(c.fault);
    // Looks into the array itself, because with MISO low a read over the bus gives 0 whatever is
    // stored.
    EXPECT_EQ(memory[0x80] == 0x00, c.stores) << c.part << " fault " << int(c.fault);

    // Cleared, the chip answers again.
    chip->SetFault(SpiFault::kNone);
    EXPECT_EQ(JedecAnswer(*chip), id) << c.part;
    EXPECT_EQ(ReadData(*chip, 0x03, 0x40, c.addressBytes, 1), Bytes{0x00}) << c.part;
    EXPECT_EQ(ReadRegister(*chip, 0x05) & 0x01, 0x00) << c.part;
  }
}

TEST(SimSpiChip, BytesOutsideAChipSelectCycleAreNotSeen) {
  NamedChip chip("W25Q64FV");
  // No select came first, so this 06 must not set the write latch; the status read below would
  // show it as 0x02.
  EXPECT_EQ(chip->Transfer(0x06), 0xFF);
  chip->Deselect();
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
  // A new select abandons the running cycle.
  chip->Select();
  // A 06 takes effect when the chip is deselected. The second select comes before that and
  // discards it, and the deselect then ends an empty cycle.
  chip->Transfer(0x06);
  chip->Select();
  chip->Deselect();
  EXPECT_EQ(ReadRegister(*chip, 0x05), 0x00);
}

TEST(MakeSimSpiChip, BuildsTheModelTheRecordDescribes) {
  struct Case {
    SpiChipDescription record;
    bool eeprom;
    // Flash with a JEDEC id answers AB with the id's low byte less one, so 0xEF6017 gives 0x16,
    // read twice. A signature of 16 bits or fewer is answered to AB alone, and a signature of 0 to
    // neither.
    std::uint32_t jedec, res;  // answers to 9F and AB
    int addressBytes;          // EEPROM address form: 1 is the 9-bit form
  } cases[] = {
      {{"W25Q64FW", "ID_SPI1_18", 8388608, 256, 0xEF6017, 3}, false, 0xEF6017, 0x1616, 0},
      {{"EN25QH128", "ID_SPI1", 16777216, 256, 0x1C7018, 1}, false, 0x1C7018, 0x1717, 0},
      {{"SST25VF040", "ID_SPI3", 524288, 256, 0xBF44, 1}, false, 0xFFFFFF, 0xBF44, 0},
      {{"Pm25LV512A", "ID_SPI1", 65536, 256, 0x9D7B, 1}, false, 0xFFFFFF, 0x9D7B, 0},
      // A JEDEC id makes a flash whatever the family says.
      {{"W25Q64FV", "ID_SPI2", 8388608, 256, 0xEF4017, 3}, false, 0xEF4017, 0x1616, 0},
      {{"25LC256", "ID_SPI2", 32768, 64, 0, 1}, true, 0xFFFFFF, 0xFFFF, 2},
      {{"AT25040", "ID_SPI22", 512, 8, 0, 1}, true, 0xFFFFFF, 0xFFFF, 1},
      {{"M95040", "ID_SPI22_18", 512, 16, 0, 1}, true, 0xFFFFFF, 0xFFFF, 1},
      {{"AT25M01", "ID_SPI1", 131072, 256, 0, 1}, true, 0xFFFFFF, 0xFFFF, 3},
      {{"25LC1024", "ID_SPI1", 131072, 256, 0x2929, 1}, true, 0xFFFFFF, 0x2929, 3},
      {{"no page size", "ID_SPI2", 4096, 0, 0, 1}, true, 0xFFFFFF, 0xFFFF, 2},
  };
  for (const Case& c : cases) {
    // The chip keeps using this clock after it is made, so the clock is declared first and
    // outlives it.
    SimClock clock;
    auto chip = MakeSimSpiChip(c.record, clock);
    ASSERT_NE(chip, nullptr) << c.record.name;
    EXPECT_EQ(chip->Memory().size(), c.record.size) << c.record.name;
    EXPECT_EQ(dynamic_cast<SimSpiEeprom*>(chip.get()) != nullptr, c.eeprom) << c.record.name;
    EXPECT_EQ(JedecAnswer(*chip), c.jedec) << c.record.name;
    EXPECT_EQ(ResAnswer(*chip), c.res) << c.record.name;
    if (!c.eeprom) continue;
    // The last byte in the family's address form, written both ways.
    const std::uint32_t last = c.record.size - 1;
    // The 9-bit form has one address byte and carries address bit 8 in bit 3 of the opcode. For
    // 512 bytes the last address is 0x1FF, so the write opcode becomes 0x0A and the read opcode
    // 0x0B.
    const std::uint8_t bit8 = c.addressBytes == 1 && (last & 0x100) ? 0x08 : 0x00;
    // Writing 0x5A over 0x00 sets bits again, which an EEPROM does without an erase and a flash
    // page program cannot.
    for (std::uint8_t value : {0x00, 0x5A}) {
      WriteEnable(*chip);
      Cycle(*chip, Addressed(0x02 | bit8, last, c.addressBytes, {value}));
      clock.now += 1;
      EXPECT_EQ(ReadData(*chip, 0x03 | bit8, last, c.addressBytes, 1), Bytes{value})
          << c.record.name;
    }
  }
}

TEST(MakeSimSpiChip, StatusRegisterCountFromTheRecord) {
  struct Case {
    int count;
    bool second, third;  // 35 and 15 answered
  } cases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true},
               {4, true, true}};
  for (const Case& c : cases) {
    SimClock clock;
    auto chip = MakeSimSpiChip({"W25Q", "ID_SPI1", 8388608, 256, 0xEF4017, c.count}, clock);
    ASSERT_NE(chip, nullptr);
    // An opcode the part does not answer leaves 0xFF on the line, so any other value means the
    // register is there.
    EXPECT_EQ(ReadRegister(*chip, 0x35) != 0xFF, c.second) << c.count;
    EXPECT_EQ(ReadRegister(*chip, 0x15) != 0xFF, c.third) << c.count;
  }
}

TEST(MakeSimSpiChip, RefusesWhatItCannotSimulate) {
  // The sizes of 1000 bytes are not whole pages: 3 * 256 leaves 232 over and 15 * 64 leaves 40.
  // The last id needs more than the 24 bits that 9F returns.
  const SpiChipDescription records[] = {
      {"24C02", "ID_24C02", 256, 8, 0, 1},
      {"no size", "ID_SPI1", 0, 256, 0xEF4017, 1},
      {"too large", "ID_SPI1", 512u << 20, 256, 0xEF4021, 1},
      {"flash of part pages", "ID_SPI1", 1000, 256, 0xEF4010, 1},
      {"eeprom of part pages", "ID_SPI2", 1000, 64, 0, 1},
      {"four-byte id", "ID_SPI1", 8388608, 256, 0x1EF4017, 1},
  };
  SimClock clock;
  for (const SpiChipDescription& record : records) {
    EXPECT_EQ(MakeSimSpiChip(record, clock), nullptr) << record.name;
  }
}

TEST(SimSpiChipList, EveryPartBuildsAndIdentifiesItself) {
  std::set<std::string> names;
  for (const SpiChipDescription& part : SimSpiChipList()) {
    EXPECT_TRUE(names.insert(part.name).second) << part.name;
    SimClock clock;
    auto chip = MakeSimSpiChip(part, clock);
    ASSERT_NE(chip, nullptr) << part.name;
    const auto& memory = chip->Memory();
    ASSERT_EQ(memory.size(), part.size) << part.name;
    EXPECT_EQ(memory.front(), 0xFF);
    EXPECT_EQ(memory.back(), 0xFF);
    // As the program probes: JEDEC id, or RES when 9F reads all ones.
    const std::uint32_t jedec = JedecAnswer(*chip);
    // A signature above 0xFFFF is a three-byte JEDEC id; anything smaller has to be found through
    // AB.
    if (part.signature > 0xFFFF) {
      EXPECT_EQ(jedec, part.signature) << part.name;
    } else {
      EXPECT_EQ(jedec, 0xFFFFFFu) << part.name;
      EXPECT_EQ(ResAnswer(*chip), part.signature == 0 ? 0xFFFFu : part.signature) << part.name;
    }
    std::string lower = part.name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // Comparing addresses shows that the lookup ignores case and returns the list's own record,
    // not another part with a similar name.
    EXPECT_EQ(FindSimSpiChip(lower), &part);
  }
  // The beginning of a listed name must not match; W25Q64FV needs its full name.
  EXPECT_EQ(FindSimSpiChip("W25Q64"), nullptr);
  EXPECT_EQ(FindSimSpiChip(""), nullptr);
}

// A page written and read back with the frames the program sends for a family.
Bytes WriteAndReadBack(const std::string& family, SpiDevice& chip, SimClock& clock,
                       std::uint32_t address, const Bytes& data) {
  // The user has removed the protection first.
  WriteEnable(chip);
  Cycle(chip, {0x01, 0x00});
  // Without this wait the next 06 would reach a busy chip and be dropped, and the page with it.
  WaitReady(chip, clock);

  // In this family the first AD frame carries the address and two bytes, and later frames carry
  // two bytes and no address. The data must therefore have an even length of at least 2.
  if (family == "ID_SPI3") {
    WriteEnable(chip);
    Cycle(chip, Addressed(0xAD, address, 3, {data[0], data[1]}));
    WaitReady(chip, clock);
    for (std::size_t i = 2; i < data.size(); i += 2) {
      Cycle(chip, {0xAD, data[i], data[i + 1]});
      WaitReady(chip, clock);
    }
    // The latch stays set through the AD frames until 04 ends the sequence, so the read below
    // starts from a normal state.
    Cycle(chip, {0x04});
  } else {
    WriteEnable(chip);
    if (family == "ID_SPI24") {
      // After B7 the same 02 takes four address bytes. A part without B7 still takes three: of 01
      // 23 45 00 it uses 0x012345 as the address and programs the last 00 as data.
      Cycle(chip, {0xB7});
      Cycle(chip, Addressed(0x02, address, 4, data));
    } else if (family == "ID_SPI25") {
      // 12 has four address bytes whatever mode the chip is in, so no mode command goes before it.
      Cycle(chip, Addressed(0x12, address, 4, data));
    } else {
      Cycle(chip, Addressed(0x02, address, 3, data));
    }
    WaitReady(chip, clock);
  }

  if (family == "ID_SPI24") Cycle(chip, {0xB7});
  if (family == "ID_SPI25") {
    // On S25FL256S this leads up to the bank register write in the next frame. On W25Q256FV it is
    // power-down, so the read that follows does not get the page.
    Cycle(chip, {0xB9});
    Cycle(chip, {0x17, 0x80});
  }
  const bool fourByte = family == "ID_SPI24" || family == "ID_SPI25";
  return ReadData(chip, fourByte ? 0x13 : 0x03, address, fourByte ? 4 : 3, data.size());
}

TEST(SimSpiFamilies, ThePartWorksOnlyWithItsOwnFamily) {
  struct Case {
    const char* part;
    const char* family;  // as a chip table might have it
    bool works;
  } cases[] = {
      {"W25Q256FV", "ID_SPI24", true},  {"W25Q256FV", "ID_SPI25", false},  // B9: power-down
      {"MX25L25635F", "ID_SPI24", true}, {"MX25L25635F", "ID_SPI25", false},
      {"S25FL256S", "ID_SPI25", true},  {"S25FL256S", "ID_SPI24", false},  // no B7
      {"W25Q64FV", "ID_SPI1", true},    {"W25Q64FV", "ID_SPI3", false},    // no AD
      {"SST25VF016B", "ID_SPI3", true},
  };
  Bytes data(256);
  // All 256 byte values occur once, so a blank, shifted or partly written page cannot compare
  // equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  for (const Case& c : cases) {
    // A copy, so that changing the family leaves the shared list as it is.
    SpiChipDescription record = *FindSimSpiChip(c.part);
    record.family = c.family;
    NamedChip chip(record);
    ASSERT_NE(chip.chip, nullptr);
    // The 32 MiB parts keep 0x01234500, which lies above 16 MiB and so needs the fourth address
    // byte; for the 8 MiB W25Q64FV it becomes 0x234500. The low byte 00 makes the 256 bytes fill
    // one page without wrapping.
    const std::uint32_t address = 0x01234500 % record.size;
    const Bytes read = WriteAndReadBack(c.family, *chip, chip.clock, address, data);
    EXPECT_EQ(read == data, c.works) << c.part << " as " << c.family;
    const auto& memory = chip->Memory();
    const bool stored = std::equal(data.begin(), data.end(), memory.begin() + address);
    // The array is checked just for matching families. With a wrong one the page may still be
    // stored and the read alone fail, so nothing is required of it.
    if (c.works) {
      EXPECT_TRUE(stored) << c.part << " as " << c.family;
    }
  }
}

}  // namespace
}  // namespace fennark::sim::test
