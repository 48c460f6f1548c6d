#include "engine/sim/sim_eeprom.h"

#include <gtest/gtest.h>

#include <vector>

namespace fennark::sim {
namespace {

// Drives one chip the way the adapter's bus does.
struct Bus {
  SimClock clock;
  // START, the bytes, and STOP unless stop is false; returns the acknowledges.
  std::vector<bool> Send(SimEeprom24& chip, std::vector<std::uint8_t> bytes, bool stop = true) {
    std::vector<bool> acks;
    chip.Start();
    for (std::uint8_t b : bytes) acks.push_back(chip.Write(b));
    if (stop) chip.Stop();
    return acks;
  }
  std::vector<std::uint8_t> ReadAt(SimEeprom24& chip, std::vector<std::uint8_t> phase,
                                   std::uint8_t readByte, std::size_t n) {
    Send(chip, phase, false);
    chip.Start();
    EXPECT_TRUE(chip.Write(readByte));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(chip.Read(i + 1 < n));
    chip.Stop();
    return out;
  }
};

TEST(SimEeprom24, DeviceBytesAndBlockBitsReachTheRightCell) {
  struct Case {
    std::uint8_t type;
    std::vector<std::uint8_t> phase;  // device byte and word address
    std::uint32_t cell;
  } cases[] = {
      {0, {0xA0, 0x85}, 0x05},           // 24C01: 7 address bits, bit 7 wraps
      {1, {0xA0, 0xFE}, 0xFE},
      {2, {0xA2, 0x10}, 0x110},          // 24C04: a8 in bit 1
      {3, {0xA6, 0x10}, 0x310},          // 24C08: a9-a8 in bits 2-1
      {4, {0xAE, 0xFF}, 0x7FF},          // 24C16: a10-a8 in bits 3-1
      {5, {0xA0, 0x0F, 0xFF}, 0xFFF},    // 24C32: two address bytes
      {9, {0xA0, 0xFF, 0xFE}, 0xFFFE},
      {10, {0xA2, 0xFF, 0xE0}, 0x1FFE0},  // 24C1024: a16 in bit 1
      {11, {0xA6, 0x12, 0x34}, 0x31234},  // 24C2048: a17-a16 in bits 2-1
      {12, {0xAE, 0x00, 0x01}, 0x70001},  // 24C4096: a18-a16 in bits 3-1
  };
  for (const Case& c : cases) {
    Bus bus;
    SimEeprom24 chip(bus.clock, c.type, 0);
    std::vector<std::uint8_t> write = c.phase;
    write.push_back(0x3C);
    const std::vector<bool> acks = bus.Send(chip, write);
    EXPECT_EQ(acks, std::vector<bool>(write.size(), true)) << int(c.type);
    EXPECT_EQ(chip.Memory()[c.cell], 0x3C) << int(c.type);
    bus.clock.now += 1;  // past the write cycle
    EXPECT_EQ(bus.ReadAt(chip, c.phase, static_cast<std::uint8_t>(c.phase[0] | 1), 1)[0], 0x3C)
        << int(c.type);
  }
}

TEST(SimEeprom24, AnswersOnlyAtItsPinsWhereNoBlockBitsAre) {
  Bus bus;
  SimEeprom24 c08(bus.clock, 3, 0);          // 24C08: bit 3 is the A2 pin
  SimEeprom24 c16(bus.clock, 4, 0);          // 24C16: bit 3 is a block bit
  SimEeprom24 strapped(bus.clock, 3, 0, 0xA8);
  EXPECT_FALSE(bus.Send(c08, {0xA8})[0]);
  EXPECT_TRUE(bus.Send(c16, {0xA8})[0]);
  EXPECT_TRUE(bus.Send(strapped, {0xAA})[0]);
  EXPECT_FALSE(bus.Send(strapped, {0xA2})[0]);
  EXPECT_FALSE(bus.Send(c16, {0xB0})[0]);
}

TEST(SimEeprom24, PageBufferWrapsInsideItsPage) {
  Bus bus;
  SimEeprom24 chip(bus.clock, 1, 8);
  // Ten bytes from 6 in an 8-byte page: 6, 7, then 0..5, then 6 and 7 again.
  std::vector<std::uint8_t> write = {0xA0, 0x06};
  for (int i = 0; i < 10; ++i) write.push_back(static_cast<std::uint8_t>(0x10 + i));
  bus.Send(chip, write);
  const std::vector<std::uint8_t>& m = chip.Memory();
  const std::vector<std::uint8_t> page(m.begin(), m.begin() + 8);
  EXPECT_EQ(page, (std::vector<std::uint8_t>{0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}));
  EXPECT_EQ(m[8], 0xFF);
  EXPECT_EQ(chip.WriteCycles(), 1u);
}

TEST(SimEeprom24, RefusesEverythingDuringTheWriteCycle) {
  Bus bus;
  bus.clock.busyScale = 0.5;
  SimEeprom24 chip(bus.clock, 1, 8);
  bus.Send(chip, {0xA0, 0x00, 0x42});
  EXPECT_TRUE(chip.Busy());
  // An acknowledge poll is no dropped command; a write or read that goes on past the refused
  // device byte is, once per sequence, and one for another chip's address is none.
  EXPECT_FALSE(bus.Send(chip, {0xA0})[0]);
  EXPECT_EQ(chip.IgnoredCommands(), 0u);
  EXPECT_FALSE(bus.Send(chip, {0xA0, 0x01, 0x43})[1]);
  EXPECT_EQ(chip.IgnoredCommands(), 1u);
  chip.Start();
  EXPECT_FALSE(chip.Write(0xA1));
  EXPECT_EQ(chip.Read(false), 0xFF);
  chip.Stop();
  bus.Send(chip, {0xA4, 0x00, 0x00});
  EXPECT_EQ(chip.IgnoredCommands(), 2u);
  bus.clock.now += SimEeprom24::kWriteCycle * 0.5;
  EXPECT_FALSE(chip.Busy());
  EXPECT_TRUE(bus.Send(chip, {0xA1})[0]);
  EXPECT_EQ(chip.Memory()[1], 0xFF);
  EXPECT_EQ(chip.Memory()[0], 0x42);
  EXPECT_EQ(chip.IgnoredCommands(), 2u);
}

TEST(SimEeprom24, ARepeatedStartOrARefusedByteDropsThePage) {
  Bus bus;
  SimEeprom24 chip(bus.clock, 5, 32);
  bus.Send(chip, {0xA0, 0x00, 0x10, 0x55}, false);
  chip.Start();  // a random read begins: nothing is written
  chip.Stop();
  EXPECT_EQ(chip.Memory()[0x10], 0xFF);
  EXPECT_FALSE(chip.Busy());

  chip.RefuseAt(0x12);
  const std::vector<bool> acks = bus.Send(chip, {0xA0, 0x00, 0x10, 1, 2, 3, 4});
  EXPECT_EQ(acks, (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_EQ(chip.Memory()[0x10], 0xFF);
  EXPECT_EQ(chip.WriteCycles(), 0u);
  // The address phase that ends at the refused address is refused too.
  EXPECT_EQ(bus.Send(chip, {0xA0, 0x00, 0x12}), (std::vector<bool>{true, true, false}));
}

TEST(SimEeprom24, SequentialReadRollsOverAtTheEndOfTheMemory) {
  Bus bus;
  SimEeprom24 chip(bus.clock, 0, 8);
  chip.Memory()[127] = 0x7F;
  chip.Memory()[0] = 0x00;
  chip.Memory()[1] = 0x01;
  EXPECT_EQ(bus.ReadAt(chip, {0xA0, 0x7F}, 0xA1, 3), (std::vector<std::uint8_t>{0x7F, 0x00, 0x01}));
  // Not addressed for reading, the chip leaves the bus high.
  chip.Start();
  EXPECT_EQ(chip.Read(false), 0xFF);
}

}  // namespace
}  // namespace fennark::sim
