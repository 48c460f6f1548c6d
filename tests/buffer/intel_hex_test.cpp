/*
 * Checks WriteIntelHex and ReadIntelHex against exact record text, against each other and against
 * objcopy and srec_cat. Written makes a file in a scratch folder and Lines cuts it up for
 * comparison, while Rec and kEnd build the input that the table of read cases feeds to the reader.
 * Tests that look at the destination fill it with a marker byte first, so that bytes the reader
 * filled and bytes it left alone can be told apart. The tool test runs both programs through the
 * shell and fails where either cannot be run.
 */
#include "buffer/intel_hex.h"

#include "buffer/crc.h"
#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace fennark {
namespace {

using namespace testing_buffer;

// Splits only at CR LF, so a bare LF stays inside its line and spoils the comparison. A last piece
// without CR LF gets a visible mark, while text that ends in CR LF yields no extra empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// EXPECT is used because the ASSERT macros need a function that returns void. Each call writes
// out.hex again, so a test that calls this twice also shows that the second file replaces the
// first.
std::string Written(const ScratchDir& dir, const std::vector<std::uint8_t>& data) {
  const std::string path = dir.File("out.hex");
  EXPECT_EQ(WriteIntelHex(path.c_str(), data.data(), static_cast<std::uint32_t>(data.size())), 1);
  return ReadFile(path);
}

TEST(WriteIntelHex, ExactLinesForSmallSizes) {
  ScratchDir dir;
  // Even an empty image gets an address record and an end record. The checksum brings the byte sum
  // to zero modulo 256: 02 + 04 = 06, and 0x100 - 0x06 = 0xFA.
  EXPECT_EQ(Lines(Written(dir, {})), (std::vector<std::string>{":020000040000FA", ":00000001FF"}));

  std::vector<std::uint8_t> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(i);
  // Twenty bytes split into a record of 16 at 0000 and one of 4 at 0010. The second sums in hex to
  // 04 + 10 + 10 + 11 + 12 + 13 = 5A, which gives the checksum A6.
  EXPECT_EQ(Lines(Written(dir, twenty)),
            (std::vector<std::string>{":020000040000FA", ":10000000000102030405060708090A0B0C0D0E0F78",
                                      ":0400100010111213A6", ":00000001FF"}));
}

TEST(WriteIntelHex, FullSegmentEndsWithABareAddressRecord) {
  ScratchDir dir;
  const std::vector<std::string> lines = Lines(Written(dir, std::vector<std::uint8_t>(65536, 0xFF)));
  // 65536 / 16 = 4096 data records between the first address record and the last two lines. The
  // record for segment 0001 is expected although no data follows it. ASSERT stops here on a short
  // file, before the fixed indexes below.
  ASSERT_EQ(lines.size(), 1u + 4096u + 1u + 1u);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[1], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
  EXPECT_EQ(lines[4096], ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11");
  EXPECT_EQ(lines[4097], ":020000040001F9");
  EXPECT_EQ(lines[4098], ":00000001FF");
}

TEST(WriteIntelHex, UncreatableFileReportsZeroAndLeavesNothing) {
  ScratchDir dir;
  // The parent folder does not exist, so creating the file fails whatever the data is.
  const std::string path = dir.File("missing/out.hex");
  const std::uint8_t byte = 0;
  std::string error;
  EXPECT_EQ(WriteIntelHex(path.c_str(), &byte, 1, &error), 0);
  EXPECT_EQ(error, path + ": No such file or directory");
  EXPECT_FALSE(fs::exists(path));
}

TEST(IntelHex, ThirtyTwoMebibytesRoundTrip) {
  ScratchDir dir;
  const std::vector<std::uint8_t> image = Noise(IntelHexImageSize, 3);
  const std::string path = dir.File("big.hex");
  ASSERT_EQ(WriteIntelHex(path.c_str(), image.data(), IntelHexImageSize), 1);
  {
    // Address records 0000 to 01FF, the last data record ending at 0x1FFFFFF.
    const std::string text = ReadFile(path);
    // The address record for the last segment must be followed at once by data at offset 0000 of
    // that segment.
    EXPECT_NE(text.find(":0200000401FFFA\r\n:10000000"), std::string::npos);
    const std::string tail = ":020000040200F8\r\n:00000001FF\r\n";
    ASSERT_GT(text.size(), tail.size() + 45);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // A full data record takes 45 characters: the colon, 8 header digits, 32 data digits, 2
    // checksum digits and CR LF. Stepping back 45 from the tail therefore lands on the colon of
    // the last data record.
    EXPECT_EQ(text.substr(text.size() - tail.size() - 45, 9), ":10FFF000");
  }
  // The 16 bytes beyond the image keep 0x55 unless the reader writes too far.
  std::vector<std::uint8_t> dest(IntelHexImageSize + 16, 0x55);
  std::uint32_t copied = 0;
  ASSERT_EQ(ReadIntelHex(path.c_str(), dest.data(), &copied), 1);
  EXPECT_EQ(copied, IntelHexImageSize);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dest.begin()));
  EXPECT_EQ(dest[IntelHexImageSize], 0x55);  // nothing copied past the image
}

struct ReadCase {
  const char* name;
  std::string text;
  int result;
  // One more than the highest address used, not the number of data bytes, because a read copies
  // from address 0. A failed read expects 0.
  std::uint32_t copied;
  // Expected bytes at addresses (checked only for a read that copies).
  std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
};

// Builds a record with its checksum.
std::string Rec(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
  std::ostringstream out;
  // The sum covers the count, both address bytes, the type and the data. Rec(0, 0x100, {0x42})
  // adds 01 + 01 + 00 + 00 + 42 = 44 and ends in BC.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address & 0xFFFF, type);
  out << buf;
  for (std::uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out << buf;
    sum += b;
  }
  // The outer mask matters when the sum is a multiple of 256: 0x100 - 0 would otherwise print as
  // the three digits 100 instead of 00.
  std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  out << buf << "\r\n";
  return out.str();
}

const std::string kEnd = ":00000001FF\r\n";

TEST(ReadIntelHex, RecordsAndAddressing) {
  const std::string line121 = Rec(0, 0, std::vector<std::uint8_t>(121, 0x5A));
  const std::string line122 = Rec(0, 0, std::vector<std::uint8_t>(122, 0x5A));
  // The colon, 8 header digits, 242 data digits and 2 checksum digits make 253, and CR LF brings
  // it to 255. One more data byte makes 257, which the table below expects to be refused.
  ASSERT_EQ(line121.size(), 253u + 2u);
  std::string lower = Rec(0, 0x10, {0xAB, 0xCD});
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF. The colon and the line end pass through unchanged.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // A linear record supplies the upper 16 address bits: 0x0123 and offset 0x4567 give 0x1234567. A
  // segment record counts in steps of 16: 0x1234 * 16 + 5 = 0x12345. Whichever kind comes first
  // holds for the file, and the other is ignored. A record that would cross the end of the image
  // is dropped whole: two bytes at 0x1FFFFFF do not even store the first.
  const ReadCase cases[] = {
      {"one byte at 0x100 copies 0x101 bytes, gaps erased", Rec(0, 0x100, {0x42}) + kEnd, 1, 0x101,
       {{0x100, 0x42}, {0, 0xFF}, {0xFF, 0xFF}}},
      {"data only above 0x8000 still copies from 0", Rec(0, 0x8000, {1, 2}) + Rec(0, 0x9000, {3}) + kEnd, 1,
       0x9001, {{0, 0xFF}, {0x8001, 2}, {0x9000, 3}}},
      {"linear address", Rec(4, 0, {0x01, 0x23}) + Rec(0, 0x4567, {9}) + kEnd, 1, 0x1234568, {{0x1234567, 9}}},
      {"segment address", Rec(2, 0, {0x12, 0x34}) + Rec(0, 0x0005, {7}) + kEnd, 1, 0x12346, {{0x12345, 7}}},
      {"segment after linear is ignored",
       Rec(4, 0, {0x00, 0x01}) + Rec(2, 0, {0x10, 0x00}) + Rec(0, 0, {1}) + kEnd, 1, 0x10001, {{0x10000, 1}}},
      {"linear after segment is ignored",
       Rec(2, 0, {0x10, 0x00}) + Rec(4, 0, {0x00, 0x05}) + Rec(0, 0, {1}) + kEnd, 1, 0x10001, {{0x10000, 1}}},
      {"a later linear record moves on", Rec(4, 0, {0, 1}) + Rec(0, 0, {1}) + Rec(4, 0, {0, 2}) + Rec(0, 0, {2}) + kEnd,
       1, 0x20001, {{0x10000, 1}, {0x20000, 2}}},
      {"record ending at 0x1FFFFFF is used", Rec(4, 0, {0x01, 0xFF}) + Rec(0, 0xFFFE, {0xA, 0xB}) + kEnd, 1,
       0x2000000, {{0x1FFFFFE, 0xA}, {0x1FFFFFF, 0xB}}},
      {"record past 32 MiB is skipped, the rest kept",
       Rec(0, 0, {5}) + Rec(4, 0, {0x01, 0xFF}) + Rec(0, 0xFFFF, {0xA, 0xB}) + Rec(4, 0, {0x02, 0x00}) +
           Rec(0, 0, {1}) + kEnd,
       1, 1, {{0, 5}}},
      {"start addresses and unknown types are ignored",
       Rec(3, 0, {0, 0, 0, 0}) + Rec(5, 0, {0, 0, 0, 0}) + Rec(0x22, 0, {}) + Rec(0, 0, {8}) + kEnd, 1, 1, {{0, 8}}},
      {"lower-case digits", lower + kEnd, 1, 0x12, {{0x10, 0xAB}, {0x11, 0xCD}}},
      {"LF line ends", ":0100000042BD\n:00000001FF\n", 1, 1, {{0, 0x42}}},
      {"no line end at all", ":0100000042BD\n:00000001FF", 1, 1, {{0, 0x42}}},
      {"lines after the end record: text skipped, records read",
       kEnd + "written by a tool\r\n\r\n" + Rec(0, 2, {6}), 1, 3, {{2, 6}}},
      {"121 data bytes fit in the line limit", line121 + kEnd, 1, 121, {{120, 0x5A}}},
      {"only an end record copies nothing", kEnd, 1, 0, {}},
      {"122 data bytes are split by the line limit", line122 + kEnd, 0, 0, {}},
      {"empty line before the end", Rec(0, 0, {1}) + "\r\n" + kEnd, 0, 0, {}},
      {"text before the end", "hello\r\n" + kEnd, 0, 0, {}},
      {"empty file copies nothing", "", 1, 0, {}},
      {"bad checksum", ":0100000042BC\r\n" + kEnd, 0, 0, {}},
      {"fewer digit pairs than the count", ":0400000001020304\r\n" + kEnd, 0, 0, {}},
      {"no checksum at all", ":01000000\r\n" + kEnd, 0, 0, {}},
      {"not a digit in the data", ":01000000G2BD\r\n" + kEnd, 0, 0, {}},
      {"data record of count 0", Rec(0, 0, {}) + kEnd, 0, 0, {}},
      {"address record without its value", Rec(4, 0, {}) + Rec(0, 0, {1}) + kEnd, 0, 0, {}},
  };
  ScratchDir dir;
  std::vector<std::uint8_t> dest(IntelHexImageSize);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("in.hex");
    WriteFile(path, c.text);
    // 0x11 differs from the erased value 0xFF and from the last data byte of every case, so the
    // checks on both sides of the copied length can tell written bytes from untouched ones.
    // Refilling keeps one case from showing the bytes of the case before.
    std::fill(dest.begin(), dest.end(), 0x11);
    // Starts at a value no case expects, so a failing read has to set the count to 0 itself.
    std::uint32_t copied = 12345;
    EXPECT_EQ(ReadIntelHex(path.c_str(), dest.data(), &copied), c.result);
    EXPECT_EQ(copied, c.copied);
    if (c.copied == 0) {
      EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](std::uint8_t b) { return b == 0x11; }))
          << "a read that copies nothing leaves the destination alone";
    } else {
      EXPECT_NE(dest[c.copied - 1], 0x11);
      // The case that ends at 0x1FFFFFF fills the whole vector, so there is no byte after it to
      // look at.
      if (c.copied < dest.size()) {
        EXPECT_EQ(dest[c.copied], 0x11);
      }
    }
    for (const auto& [address, value] : c.bytes) EXPECT_EQ(dest[address], value) << std::hex << address;
  }
}

// A file longer than the bound, as one still growing becomes, is refused with its message and
// changes nothing; the same file under a larger bound reads. The bound itself leaves room for
// the longest file the buffer's image makes: every byte in a record of its own.
TEST(ReadIntelHex, StopsAtTheBoundWithAMessage) {
  ScratchDir dir;
  std::string text = Rec(0, 0x0010, {0x42}) + kEnd;
  while (text.size() < 100000) text += kEnd;  // lines after the end are still read
  const std::string path = dir.File("growing.hex");
  WriteFile(path, text);
  std::vector<std::uint8_t> dest(IntelHexImageSize, 0xEE);
  std::string error;
  std::uint32_t copied = 7;
  // The record for 0x10 is valid and stands well before the bound, yet it must not reach the
  // destination: the file is accepted or refused as a whole.
  EXPECT_EQ(ReadIntelHex(path.c_str(), dest.data(), &copied, &error, 65536), 0);
  EXPECT_EQ(error, "The file " + path +
                       " is longer than any Intel HEX file for the buffer (more than 65536 bytes): reading stopped, "
                       "nothing was loaded");
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(dest[0x10], 0xEE);
  // A bound equal to the file size is enough; only a longer file is refused.
  EXPECT_EQ(ReadIntelHex(path.c_str(), dest.data(), &copied, &error, text.size()), 1);
  EXPECT_EQ(copied, 0x11u);
  EXPECT_EQ(dest[0x10], 0x42);

  // A one-byte record takes 15 characters and an address record 17, so the sum is 33554432 * 15 +
  // 512 * 17 + 13 = 503325197.
  const std::uint64_t oneByteRecords = std::uint64_t{IntelHexImageSize} * Rec(0, 0, {0}).size() +
                                       (IntelHexImageSize / 65536) * Rec(4, 0, {0, 0}).size() + kEnd.size();
  EXPECT_GT(IntelHexFileLimit, oneByteRecords);
}

TEST(ReadIntelHex, MissingFileReportsZero) {
  std::vector<std::uint8_t> dest(IntelHexImageSize);
  EXPECT_EQ(ReadIntelHex("/nonexistent/dir/file.hex", dest.data()), 0);
}

// Files from the fixtures folder: 5000 pattern bytes from the address the README names.
TEST(ReadIntelHex, FilesMadeByObjcopyAndSrecCat) {
  const struct {
    const char* file;
    std::uint32_t at;
  } cases[] = {{"objcopy_ff80.hex", 0xFF80}, {"srec_seg.hex", 0x12340}, {"srec_top.hex", 0x1FFEC78}};
  const std::vector<std::uint8_t> pattern = Pattern(5000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::uint8_t> dest(IntelHexImageSize, 0x11);
    std::uint32_t copied = 0;
    ASSERT_EQ(ReadIntelHex(DataPath(c.file).c_str(), dest.data(), &copied), 1);
    EXPECT_EQ(copied, c.at + 5000);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), dest.begin() + c.at));
    // The byte before the data was 0x11, so finding 0xFF shows that the reader erased the gap
    // below the first record.
    EXPECT_EQ(dest[c.at - 1], 0xFF);
  }
}

// Sends error output to standard output. A result of 0 means that the command ran and reported
// success.
int Shell(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

// The tools on the fly, both ways: their files read back to the bytes, and ours convert back
// with objcopy to the same bytes.
TEST(ReadIntelHex, ToolsOnTheFly) {
  ScratchDir dir;
  // 200000 bytes reach into a fourth 64 KiB segment, so the files need upper address bits as well
  // as offsets.
  const std::vector<std::uint8_t> data = Noise(200000, 5);
  const std::string bin = dir.File("in.bin");
  WriteFile(bin, data);
  const struct {
    const char* name;
    std::string command;
  } tools[] = {
      {"objcopy", "objcopy -I binary -O ihex " + bin + " " + dir.File("a.hex")},
      {"srec_cat linear", "srec_cat " + bin + " -binary -o " + dir.File("a.hex") + " -intel -obs=64"},
      {"srec_cat segment", "srec_cat " + bin + " -binary -o " + dir.File("a.hex") + " -intel --address-length=3"},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    // Every command writes the same a.hex. Stopping on a failed command keeps the file of the
    // previous tool from being read in its place.
    ASSERT_EQ(Shell(t.command), 0);
    std::vector<std::uint8_t> dest(IntelHexImageSize, 0x11);
    std::uint32_t copied = 0;
    ASSERT_EQ(ReadIntelHex(dir.File("a.hex").c_str(), dest.data(), &copied), 1);
    ASSERT_EQ(copied, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.begin()));
  }

  const std::string ours = dir.File("ours.hex");
  // The reverse direction: the tools must turn our file into a binary of the same length and
  // content.
  ASSERT_EQ(WriteIntelHex(ours.c_str(), data.data(), static_cast<std::uint32_t>(data.size())), 1);
  ASSERT_EQ(Shell("objcopy -I ihex -O binary " + ours + " " + dir.File("back.bin")), 0);
  EXPECT_EQ(ReadBytes(dir.File("back.bin")), data);
  ASSERT_EQ(Shell("srec_cat " + ours + " -intel -o " + dir.File("back2.bin") + " -binary"), 0);
  EXPECT_EQ(ReadBytes(dir.File("back2.bin")), data);
}

}  // namespace
}  // namespace fennark
