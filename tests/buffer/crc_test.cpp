#include "buffer/crc.h"

#include "buffer_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace fennark {
namespace {

using testing_buffer::Noise;

// Published check values of CRC-16/ARC and CRC-32/ISO-HDLC.
TEST(Crc, PublishedValues) {
  struct Case {
    const char* text;
    std::uint16_t crc16;
    std::uint32_t crc32;
  } cases[] = {
      {"", 0x0000, 0x00000000},
      {"123456789", 0xBB3D, 0xCBF43926},
      {"a", 0xE8C1, 0xE8B7BE43},
      {"The quick brown fox jumps over the lazy dog", 0xFCDF, 0x414FA339},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.text);
    EXPECT_EQ(CRC16(std::strlen(c.text), p), c.crc16) << c.text;
    EXPECT_EQ(CRC32(std::strlen(c.text), p), c.crc32) << c.text;
  }
}

// The whole-buffer paths must give what the byte steps give, for every length around the
// block sizes and at misaligned starts.
TEST(Crc, FastPathsMatchTheByteSteps) {
  const std::vector<std::uint8_t> data = Noise(4096 + 64, 7);
  for (std::size_t start : {0u, 1u, 3u, 13u}) {
    for (std::size_t len = 0; len <= 300; ++len) {
      const std::uint8_t* p = data.data() + start;
      std::uint16_t r16 = 0;
      std::uint32_t r32 = 0xFFFFFFFFu;
      for (std::size_t i = 0; i < len; ++i) {
        r16 = UpdateCRC16(r16, p[i]);
        r32 = UpdateCRC32(r32, p[i]);
      }
      ASSERT_EQ(CRC16(len, p), r16) << start << "+" << len;
      ASSERT_EQ(CRC32(len, p), r32 ^ 0xFFFFFFFFu) << start << "+" << len;
    }
  }
}

TEST(Crc, Crc32EqualsZlibOnLargeBuffers) {
  const std::vector<std::uint8_t> data = Noise((1 << 20) + 77, 11);
  for (std::size_t len : {std::size_t{64}, std::size_t{65535}, data.size()}) {
    EXPECT_EQ(CRC32(len, data.data()), crc32(0, data.data(), static_cast<uInt>(len))) << len;
  }
  // Continuing a register over two runs gives the value of one run.
  const std::uint32_t split = CRC32Run(CRC32Run(0xFFFFFFFFu, data.data(), 1000), data.data() + 1000,
                                       data.size() - 1000) ^ 0xFFFFFFFFu;
  EXPECT_EQ(split, CRC32(data.size(), data.data()));
}

TEST(Crc, ByteStepsIndexWithTheLowByteOnly) {
  // A step is (crc >> 8) ^ table[(crc ^ byte) & 0xFF], and table[i] is the step from 0.
  EXPECT_EQ(UpdateCRC16(0xABCD, 0x41), 0xAB ^ UpdateCRC16(0, 0xCD ^ 0x41));
  EXPECT_EQ(UpdateCRC32(0x12345678u, 0x41u), 0x123456u ^ UpdateCRC32(0, 0x78 ^ 0x41));
  EXPECT_EQ(UpdateCRC32(0x12345678u, 0xFFFFFF41u), UpdateCRC32(0x12345678u, 0x41u));
}

}  // namespace
}  // namespace fennark
