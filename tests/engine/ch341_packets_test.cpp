/*
 * Checks byte for byte what the CH341 packet builders produce, with no adapter or simulator
 * involved. Operations queued on an I2cStream become a request through Finish: out holds the bytes
 * to send, in the reply length due from each packet that answers. The SPI helpers return a packet
 * or append to the caller's out and in.
 */
#include "engine/ch341_packets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fennark::ch341 {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

Bytes Padded(Bytes packet) {
  packet.resize(kPacketSize, 0);
  return packet;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(I2cStream, PacksAWholeReadOfA24C01AsTheAdapterIsDrivenByHand) {
  I2cStream s;
  s.Start();
  s.Write({0xA0, 0x00});
  s.Start();
  s.Write({0xA1});
  s.Read(127);
  s.ReadLast();
  s.Stop();
  const Ch341Request r = s.Finish(1);
  ASSERT_EQ(r.out.size(), 1u);
  // The 127 bytes of Read go as 32 + 32 + 32 + 31 (0xE0 is 0xC0 | 32, 0xDF is 0xC0 | 31), and
  // ReadLast adds the bare 0xC0. Packets followed by another are padded to 32 bytes, the last is
  // not: 3 * 32 + 5 = 101.
  EXPECT_EQ(r.out[0], Join({Padded({0xAA, 0x74, 0x82, 0xA0, 0x00, 0x74, 0x81, 0xA1, 0xE0, 0x00}),
                            Padded({0xAA, 0xE0, 0x00}), Padded({0xAA, 0xE0, 0x00}),
                            {0xAA, 0xDF, 0xC0, 0x75, 0x00}}));
  EXPECT_EQ(r.out[0].size(), 101u);
  EXPECT_THAT(r.in, ElementsAre(32, 32, 32, 32));
  EXPECT_EQ(s.ReplyBytes(), 128u);
}

TEST(I2cStream, SplitsWritesAtPacketEndsAndKeepsRepliesWithinAPacket) {
  I2cStream s;
  s.Start();
  const Bytes data = [] {
    Bytes d(40);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i + 1);
    return d;
  }();
  s.Write(data.data(), data.size());
  s.Read(31);
  s.WriteChecked(0xA0);  // 31 + 1 reply bytes still fit the packet
  s.WriteChecked(0xA2);  // a 33rd does not
  const Ch341Request r = s.Finish(1);
  ASSERT_EQ(r.out.size(), 1u);
  // Command, start, write count and end byte take 4 of the 32 bytes, which leaves 28 for data; the
  // other 12 need a write command of their own in the next packet.
  Bytes first = {0xAA, 0x74, 0x80 | 28};
  first.insert(first.end(), data.begin(), data.begin() + 28);
  first.push_back(0x00);
  Bytes second = {0xAA, 0x80 | 12};
  second.insert(second.end(), data.begin() + 28, data.end());
  second.insert(second.end(), {0xDF, 0x80, 0xA0, 0x00});
  EXPECT_EQ(r.out[0], Join({first, Padded(second), {0xAA, 0x80, 0xA2, 0x00}}));
  EXPECT_EQ(first.size(), kPacketSize);
  EXPECT_THAT(r.in, ElementsAre(32, 1));
}

TEST(I2cStream, DelaysGoInStepsOfFifteenMillisecondsAndCountInTheTimeout) {
  I2cStream s;
  s.DelayMs(40);
  const Ch341Request r = s.Finish(0);
  ASSERT_EQ(r.out.size(), 1u);
  // 40 ms splits into 15 + 15 + 10, each in the low four bits of a 0x50 command.
  EXPECT_EQ(r.out[0], (Bytes{0xAA, 0x5F, 0x5F, 0x5A, 0x00}));
  EXPECT_TRUE(r.in.empty());
  EXPECT_EQ(r.timeoutMs, TimeoutFor(0.040));

  // The same bytes at 20 kHz take 20 times longer on the bus than at 400 kHz.
  I2cStream slow;
  const Bytes block(1000, 0x55);
  slow.Write(block.data(), block.size());
  EXPECT_GT(slow.Finish(0).timeoutMs, slow.Finish(2).timeoutMs + 1000);
}

TEST(SpiPackets, ChipSelectSlotDataPacketsAndRelease) {
  // The chip select is active low: 0xB7 becomes 0xB6 with bit 0 cleared for slot 0, and 0xB3 with
  // bit 2 cleared for slot 2.
  EXPECT_EQ(SpiSelectPacket(0), Padded({0xAB, 0xB7, 0xB7, 0xB7, 0xB6, 0x20}));
  EXPECT_EQ(SpiSelectPacket(2), Padded({0xAB, 0xB7, 0xB7, 0xB7, 0xB3, 0x20}));
  EXPECT_EQ(SpiReleasePacket(), (Bytes{0xAB, 0xB7, 0x20}));

  Bytes data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  Bytes out;
  std::vector<std::uint16_t> in;
  AppendSpiPackets(data.data(), data.size(), out, in);
  // Each packet spends one byte on its 0xA8 header, so 40 bytes go as 1 + 31 and 1 + 9.
  ASSERT_EQ(out.size(), 42u);
  EXPECT_EQ(out[0], 0xA8);
  EXPECT_EQ(out[31], 30);
  EXPECT_EQ(out[32], 0xA8);
  EXPECT_EQ(out[33], 31);
  EXPECT_THAT(in, ElementsAre(31, 9));
}

TEST(ReverseBits, MirrorsEachByte) {
  const std::pair<int, int> cases[] = {{0x01, 0x80}, {0x9F, 0xF9}, {0x12, 0x48},
                                       {0xA5, 0xA5}, {0x00, 0x00}, {0xF0, 0x0F}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ReverseBits(static_cast<std::uint8_t>(in)), out) << in;
    // Reversal undoes itself, so each pair must hold both ways.
    EXPECT_EQ(ReverseBits(static_cast<std::uint8_t>(out)), in) << out;
  }
}

}  // namespace
}  // namespace fennark::ch341
