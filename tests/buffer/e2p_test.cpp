/*
 * Runs the E2P reader and the file CRC helpers over in-memory streams, a stored sample file and a
 * stream that grows while it is read. Most reader cases go through one helper, which fills the
 * destination with 0xEE beforehand so that untouched bytes can be recognised afterwards. The
 * images used here have a 152-byte header with the data straight after it, and damage is made by
 * flipping one bit in a copy of a good image. The CRC helpers are compared with CRC16 over the
 * same bytes in memory.
 */
#include "buffer/e2p_file.h"

#include "buffer/crc.h"
#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace fennark {
namespace {

using namespace testing_buffer;

// On Ok, data holds just the loaded bytes; on an error it is the whole destination buffer, so a
// test can look for stray writes.
struct Loaded {
  E2PResult result;
  std::vector<std::uint8_t> data;
};

Loaded Load(const std::vector<std::uint8_t>& fileBytes, std::size_t capacity = 1 << 16) {
  // An empty vector gets a real empty temporary file, because fmemopen with size zero fails on
  // some C libraries and its data pointer may be null. The const_cast only satisfies fmemopen's
  // signature: mode "rb" never writes to the bytes.
  std::FILE* f = fileBytes.empty()
                     ? std::tmpfile()
                     : fmemopen(const_cast<std::uint8_t*>(fileBytes.data()), fileBytes.size(), "rb");
  std::vector<std::uint8_t> dest(capacity, 0xEE);
  std::size_t n = 0;
  const E2PResult r = ReadE2P(f, dest.data(), dest.size(), &n);
  std::fclose(f);
  // After an error the size stays at capacity, which keeps the 0xEE fill for the caller to check.
  dest.resize(r == E2PResult::Ok ? n : capacity);
  return {r, dest};
}

TEST(E2P, FileMadeByPonyProg) {
  std::FILE* f = std::fopen(DataPath("ponyprog_2402.e2p").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> dest(DumpBufferSize);
  std::size_t n = 0;
  EXPECT_EQ(ReadE2P(f, dest.data(), dest.size(), &n), E2PResult::Ok);
  std::fclose(f);
  // Must hold before the resize, which would otherwise pad or cut the buffer to a wrong length.
  ASSERT_EQ(n, 256u);
  dest.resize(n);
  EXPECT_EQ(dest, Pattern(256, 7, 3));
}

TEST(E2P, ChecksAndTheirErrors) {
  const std::vector<std::uint8_t> good = MakeE2P(Pattern(300));
  // Works on a copy, so good stays intact for the other cases. Offsets count from the start of the
  // file: with 300 data bytes the image has 452, and the last data byte is at 451.
  auto changed = [&](std::size_t at) {
    std::vector<std::uint8_t> f = good;
    f[at] ^= 0x01;
    return f;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    E2PResult result;
  } cases[] = {
      {"intact", good, E2PResult::Ok},
      {"header only, no data", MakeE2P({}), E2PResult::Ok},
      {"one byte short of a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 151),
       E2PResult::IdentifierError},
      {"empty file", {}, E2PResult::IdentifierError},
      {"identifier byte", changed(0), E2PResult::IdentifierError},
      {"last identifier byte", changed(7), E2PResult::IdentifierError},
      {"header byte", changed(8), E2PResult::CrcError},
      {"header byte before the CRCs", changed(147), E2PResult::CrcError},
      {"data CRC", changed(148), E2PResult::CrcError},
      {"data CRC high byte", changed(149), E2PResult::CrcError},
      {"header CRC", changed(150), E2PResult::CrcError},
      {"header CRC high byte", changed(151), E2PResult::CrcError},
      {"first data byte", changed(152), E2PResult::CrcError},
      {"last data byte", changed(good.size() - 1), E2PResult::CrcError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded got = Load(c.file);
    EXPECT_EQ(got.result, c.result);
    if (c.result != E2PResult::Ok) {
      EXPECT_TRUE(std::all_of(got.data.begin(), got.data.end(), [](std::uint8_t b) { return b == 0xEE; }))
          << "a failed load writes nothing";
    }
  }
  EXPECT_EQ(Load(good).data, Pattern(300));
  // The count comes back as 0 with Ok, so the helper shrinks the buffer to nothing.
  EXPECT_TRUE(Load(MakeE2P({})).data.empty());
  // More data than room: the CRC covers all of it, the load stops at the capacity.
  EXPECT_EQ(Load(good, 100).data, Pattern(100));
}

// A file that grows while it is read: each read that reaches its end finds more bytes written
// there. The data CRC covers the file as it was when the data were first looked at, and the read
// ends there, where reading to the end would never end.
TEST(E2P, AFileThatKeepsGrowingIsReadAsFarAsItReached) {
  // Cookie behind the stream: bytes is the real image, while size is the pretended length and may
  // run past it.
  struct Growing {
    std::vector<std::uint8_t> bytes;
    off64_t pos = 0, size = 0;
  } g;
  g.bytes = MakeE2P(Pattern(300));
  g.size = static_cast<off64_t>(g.bytes.size());
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, std::size_t n) -> ssize_t {
    auto* f = static_cast<Growing*>(c);
    // Growing before the count is taken means a read for at least one byte never returns 0, so end
    // of file is never reported. With the 452-byte image, a read at position 452 first raises size
    // to 4548 and then delivers 0x5A filler.
    if (f->pos >= f->size) f->size += 4096;  // the writer was quicker
    const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(f->size - f->pos));
    for (std::size_t i = 0; i < k; ++i, ++f->pos)
      buf[i] = f->pos < static_cast<off64_t>(f->bytes.size()) ? static_cast<char>(f->bytes[f->pos]) : '\x5A';
    return static_cast<ssize_t>(k);
  };
  // The stream needs the resulting absolute position written back through offset. Seeking to the
  // end uses the current size and does not make it grow.
  io.seek = [](void* c, off64_t* offset, int whence) {
    auto* f = static_cast<Growing*>(c);
    f->pos = *offset + (whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0);
    *offset = f->pos;
    return 0;
  };
  std::FILE* file = fopencookie(&g, "rb", io);
  ASSERT_NE(file, nullptr);
  std::vector<std::uint8_t> dest(1000, 0xEE);
  std::size_t n = 0;
  EXPECT_EQ(ReadE2P(file, dest.data(), dest.size(), &n), E2PResult::Ok);
  std::fclose(file);
  ASSERT_EQ(n, 300u);
  EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 300, Pattern(300).begin()));
  // There was room for 1000 bytes, so an untouched byte here shows that the filler was not loaded
  // after the data.
  EXPECT_EQ(dest[300], 0xEE);
}

TEST(E2P, ErrorTexts) {
  EXPECT_EQ(E2PErrorText(E2PResult::CannotOpen, "/d/x.e2p"), "Can not open file /d/x.e2p");
  EXPECT_EQ(E2PErrorText(E2PResult::IdentifierError, "/d/x.e2p"), "Identifier Error in file /d/x.e2p");
  EXPECT_EQ(E2PErrorText(E2PResult::CrcError, "/d/x.e2p"), "CRC error in file /d/x.e2p");
  // Starts nonzero so that the later check proves the call itself cleared the count, even without
  // a file.
  std::size_t n = 1;
  EXPECT_EQ(ReadE2P(nullptr, nullptr, 0, &n), E2PResult::CannotOpen);
  EXPECT_EQ(n, 0u);
}

TEST(E2P, CrcOfFileRegionsKeepsThePosition) {
  std::vector<std::uint8_t> bytes = Noise(200000, 9);
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  // A nonzero position is needed here: a helper that merely rewound to the start would then be
  // caught.
  ASSERT_EQ(std::fseek(f, 1234, SEEK_SET), 0);
  const struct {
    long offset;
    int count;
    std::size_t expectFrom, expectLen;
  } cases[] = {
      {0, 0, 0, bytes.size()},          // count 0: to the end
      {152, 0, 152, bytes.size() - 152},
      {10, 5, 10, 5},
      {100, 150000, 100, 150000},       // more than one read block
      {199990, 100, 199990, 10},        // stops early at the end
      {300000, 0, 0, 0},                // past the end: no bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CRC16OfFile(f, c.offset, c.count), CRC16(c.expectLen, bytes.data() + c.expectFrom))
        << c.offset << "+" << c.count;
    EXPECT_EQ(std::ftell(f), 1234);
  }
  std::fclose(f);
  EXPECT_EQ(CRC16OfFile(nullptr, 0, 0), 0);
  EXPECT_EQ(CRC16OfBuffer(bytes.data(), 0), 0);
  EXPECT_EQ(CRC16OfBuffer(bytes.data(), 1000), CRC16(1000, bytes.data()));
  // Chaining the byte step from 0 must agree with the whole-buffer CRC, which also fits the value
  // 0 for empty input.
  std::uint16_t crc = 0;
  for (int i = 0; i < 1000; ++i) crc = CRC16Byte(crc, bytes[i]);
  EXPECT_EQ(crc, CRC16(1000, bytes.data()));
}

}  // namespace
}  // namespace fennark
