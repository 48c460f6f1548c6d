/*
 * Checks that a chip database survives being saved to a zlib-compressed ChipList.dat and loaded
 * again, and that failures on either side do no harm. A save goes through a ChipListWriter opened
 * beforehand, which must leave the old file whole if the save fails or never happens. A load
 * inflates the file, logs the version line, then reads the table packet, so the log shows how far
 * a failed load came. The fixture gives each test its own folder and a log that records the lines.
 * Further tests cover the version text and the deflate and inflate routines directly.
 */
#include "base/short_date.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "chipbase/packet_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fennark {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Keeps texts and colours in two parallel vectors, so one index gives both for a line. A number
// that is not negative fails the running test at once.
class RecordingLog : public LogSink {
 public:
  void PrintLog(const std::string& text, TColor color, std::int64_t number) override {
    lines.push_back(text);
    colors.push_back(color);
    EXPECT_LT(number, 0);
  }
  std::vector<std::string> lines;
  std::vector<TColor> colors;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty string and
// no error, so callers that must tell the two apart need another check.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes a valid zlib stream around arbitrary content, so a test can reach the checks behind the
// inflate. compressBound gives the largest possible size; compress then puts the real one into
// size, and the rest is cut off.
std::string Compress(const std::string& content) {
  uLongf size = compressBound(content.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(content.data()), content.size()), Z_OK);
  out.resize(size);
  return out;
}

// 2018-05-09 14:17:24 as a date-time value.
constexpr double kDateWithTime = 43229.0 + (14 * 3600 + 17 * 60 + 24) / 86400.0;

class ChipListFile : public ::testing::Test {
 protected:
  // A folder of this run's own: the plain and the sanitizer builds may run this test at once.
  void SetUp() override { path = dir / "ChipList.dat"; }
  // One test takes the write permission from the folder, and without it the entries inside could
  // not be deleted. TearDown runs before the members are destroyed, also after a failed ASSERT.
  void TearDown() override { fs::permissions(dir, fs::perms::owner_all); }

  // A database of three chips saved to path.
  void SaveThreeChips(ChipDatabase& base, double date, std::int32_t version) {
    // The chips are deliberately not in name order, so sorting after a load can be seen. An ASSERT
    // in this helper leaves the helper only; the calling test goes on.
    base.ClientDataSet.CreateDataSet(TChipRecord::FieldDefs());
    const TChipRecord chips[] = {
        {"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 768, 3},
        {"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1},
        {"MX25U1635F", "ID_SPI1_18", "MXIC", "C22535", 2097152, 256, 512, 1},
    };
    for (const TChipRecord& chip : chips) chip.AppendTo(base.ClientDataSet);
    base.ChipListDate = date;
    base.ChipListVersion = version;
    auto file = ChipListWriter::Open(path.string());
    ASSERT_TRUE(file);
    const ChipListSave saved = base.SaveChipList(*file);
    ASSERT_EQ(saved.code, 0) << saved.message;
  }

  // The iteration order of a folder is unspecified, so the result suits comparisons with a single
  // expected name, as made here.
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
  }

  // Must stay above dir, which is initialized from it: members are initialized in the order of
  // their declaration.
  test::TempFolder folder;
  const fs::path dir = folder.Path();
  fs::path path;
  RecordingLog log;
};

TEST_F(ChipListFile, RoundTripKeepsDateVersionAndRows) {
  ChipDatabase saved;
  // The time of day gives the date a fraction, 51444 / 86400, and the version is negative, so a
  // lost fraction or sign would show.
  SaveThreeChips(saved, kDateWithTime, -5);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ChipList.dat"}) << "no temporary file left";

  ChipDatabase loaded;
  const ChipListLoad load = loaded.LoadChipList(path.string(), "24C02", log);
  ASSERT_EQ(load.outcome, ChipListLoad::Outcome::Loaded) << load.message;
  EXPECT_EQ(std::memcmp(&loaded.ChipListDate, &kDateWithTime, 8), 0) << "all 8 bytes of the date";
  EXPECT_EQ(loaded.ChipListVersion, -5);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "ChipList.dat version: " + loaded.ChipListVersionText());
  EXPECT_EQ(log.colors[0], clNavy);

  ChipTable& table = loaded.ClientDataSet;
  EXPECT_FALSE(table.LogChanges());
  EXPECT_EQ(table.IndexFieldNames(), "CHIPTEXT");
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "24C02") << "the chip from the settings is current";
  ASSERT_EQ(table.RecordCount(), 3);
  std::vector<std::string> rows;
  // This walk moves the cursor to the end, so the current record had to be checked before it.
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) row += table.Fields(i).AsString() + "|";
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"24C02|ID_24C02|256|8|0|COMMON||1|",
                                            "MX25U1635F|ID_SPI1_18|2097152|256|512|MXIC|C22535|1|",
                                            "W25Q64FV|ID_SPI1|8388608|256|768|WINBOND|EF4017|3|"}));

  // Saved again unchanged, the file's content is the same.
  const std::string before = ReadFile(path);
  // The table now shows 24C02 first, while W25Q64FV was saved first. Equal bytes mean that the
  // display order does not leak into the file.
  auto file = ChipListWriter::Open(path.string());
  ASSERT_TRUE(file);
  ASSERT_EQ(loaded.SaveChipList(*file).code, 0);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(ChipListFile, UnreadableFilesGiveTheirMessages) {
  ChipDatabase good;
  SaveThreeChips(good, 43229, 57);
  // The source of the damaged variants below. It has to be at least 60 bytes long, because
  // substr(60) throws on a shorter string.
  const std::string valid = ReadFile(path);
  // The cases fail at different stages. Twelve zero bytes pass as the 8-byte date and the 4-byte
  // version, so the content after them fails as a packet. The two size cases lie on either side of
  // the ceiling: at the limit the inflate succeeds and the packet is refused, one byte more and
  // the inflate itself gives up.
  const struct {
    const char* what;
    std::string bytes;
    ChipListLoad::Outcome outcome;
    std::string message;
  } cases[] = {
      {"zero bytes", "", ChipListLoad::Outcome::FileFailed, "Z_ERROR -3"},
      {"cut short", valid.substr(0, valid.size() / 2), ChipListLoad::Outcome::FileFailed, "Z_ERROR -3"},
      {"no zlib stream", "this is not a chip list", ChipListLoad::Outcome::FileFailed, "Z_ERROR -3"},
      {"damaged in the middle", valid.substr(0, 40) + std::string(20, '\x55') + valid.substr(60),
       ChipListLoad::Outcome::FileFailed, "Z_ERROR -3"},
      {"bytes after the stream", valid + "trailing garbage", ChipListLoad::Outcome::Loaded, ""},
      {"a packet the reader refuses", Compress(std::string(12, '\0') + "not a packet, but long enough"),
       ChipListLoad::Outcome::TableFailed, PacketErrorText(DS_BAD_PACKET) + " (0x4005)"},
      // A few KiB that would inflate without end: the content has a ceiling.
      {"as large as allowed", Compress(std::string(kChipListContentLimit, '\0')),
       ChipListLoad::Outcome::TableFailed, PacketErrorText(DS_BAD_PACKET) + " (0x4005)"},
      {"larger than allowed", Compress(std::string(kChipListContentLimit + 1, '\0')),
       ChipListLoad::Outcome::FileFailed, "Z_ERROR -1"},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    ChipDatabase base;
    RecordingLog caseLog;
    const ChipListLoad load = base.LoadChipList(path.string(), "", caseLog);
    EXPECT_EQ(load.outcome, c.outcome) << c.what;
    EXPECT_EQ(load.message, c.message) << c.what;
    // A failed load must leave the table closed, not open with part of the rows.
    EXPECT_EQ(base.ClientDataSet.Active(), c.outcome == ChipListLoad::Outcome::Loaded) << c.what;
    // The version line is written before the packet is read, and only then.
    EXPECT_EQ(caseLog.lines.size(), c.outcome == ChipListLoad::Outcome::FileFailed ? 0u : 1u) << c.what;
  }
  ChipDatabase missing;
  const ChipListLoad load = missing.LoadChipList((dir / "nothing.dat").string(), "", log);
  EXPECT_EQ(load.outcome, ChipListLoad::Outcome::FileFailed);
  EXPECT_EQ(load.message, "Файл ChipList.dat не удается открыть");
}

// What is no regular file would hold the start in its open (a FIFO) or read as nothing or
// without end (a device): it is the file that cannot be opened.
TEST_F(ChipListFile, NoRegularFileIsOpened) {
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  for (const std::string& name : {path.string(), (dir / "folder").string(), std::string("/dev/zero")}) {
    ChipDatabase base;
    RecordingLog caseLog;
    const ChipListLoad load = base.LoadChipList(name, "", caseLog);
    EXPECT_EQ(load.outcome, ChipListLoad::Outcome::FileFailed) << name;
    EXPECT_EQ(load.message, kChipListOpenFailed) << name;
    EXPECT_TRUE(caseLog.lines.empty()) << name;
  }
}

// A file that keeps growing with blocks that inflate to nothing fills no memory and never
// reaches the content's ceiling: the input has one of its own.
TEST(ChipListZlib, EndlessInputThatInflatesToNothingEnds) {
  // Counts the bytes handed out so far. The read function uses it to choose the next byte, and the
  // test reads it at the end to see how much was consumed.
  struct Endless {
    std::uint64_t pos = 0;
  } e;
  cookie_io_functions_t io{};
  // Fills the whole request and never reports an end. After the two header bytes the five bytes of
  // the block repeat: positions 2 and 7 both give its first byte. That byte does not mark a last
  // block, so the stream has no end of its own.
  io.read = [](void* c, char* buf, std::size_t n) -> ssize_t {
    auto* f = static_cast<Endless*>(c);
    static const char head[2] = {'\x78', '\x01'};                 // zlib header
    static const char empty[5] = {'\0', '\0', '\0', '\xFF', '\xFF'};  // a stored block of no bytes
    for (std::size_t i = 0; i < n; ++i, ++f->pos)
      buf[i] = f->pos < 2 ? head[f->pos] : empty[(f->pos - 2) % 5];
    return static_cast<ssize_t>(n);
  };
  std::FILE* file = fopencookie(&e, "rb", io);
  ASSERT_NE(file, nullptr);
  ChipDatabase base;
  RecordingLog caseLog;
  const ChipListLoad load = base.LoadChipList(file, "", caseLog);
  // The test opened the stream and closes it; this form of LoadChipList leaves it open for its
  // caller.
  std::fclose(file);
  EXPECT_EQ(load.outcome, ChipListLoad::Outcome::FileFailed);
  EXPECT_EQ(load.message, "Z_ERROR -3");
  EXPECT_LE(e.pos, 3 * kChipListContentLimit) << "read no further than the input's ceiling and a chunk";
}

TEST_F(ChipListFile, FailedSaveLeavesTheOldFile) {
  ChipDatabase base;
  SaveThreeChips(base, 43229, 57);
  const std::string before = ReadFile(path);

  // The disk refuses the bytes part-way (a file size limit stands in for a full disk).
  TChipRecord{"EXTRA", "ID_SPI1", "ACME", "", 1024, 16, 0, 1}.AppendTo(base.ClientDataSet);
  {
    auto file = ChipListWriter::Open(path.string());
    ASSERT_TRUE(file);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the save can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ChipListSave saved = base.SaveChipList(*file);
    // The limit holds for the whole process, so it is lifted before anything else, such as a test
    // report, has to write a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved.code, -1);
    EXPECT_EQ(saved.message, path.string() + ": File too large") << "the file and the system's reason";
  }
  // The writer went out of scope with the block above, so its temporary file must be gone by now
  // as well.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ChipList.dat"});

  base.ClientDataSet.Close();  // a table that cannot be written
  {
    auto file = ChipListWriter::Open(path.string());
    ASSERT_TRUE(file);
    EXPECT_NE(base.SaveChipList(*file).code, 0);
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ChipList.dat"});

  { auto abandoned = ChipListWriter::Open(path.string()); }  // opened, never written
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ChipList.dat"});

  if (::geteuid() != 0) {  // root writes anywhere
    // The folder is still writable, so a new file could be renamed over this one. The refusal has
    // to come from the permission of ChipList.dat itself.
    fs::permissions(path, fs::perms::owner_read);
    std::string error;
    EXPECT_FALSE(ChipListWriter::Open(path.string(), &error)) << "a read-only ChipList.dat stays";
    EXPECT_EQ(error, path.string() + ": Permission denied");
  }
  // Now nothing can be created in the folder, so even a name that does not exist yet must be
  // refused. TearDown gives the permission back.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(ChipListWriter::Open((dir / "new.dat").string()));
  }
}

TEST(ChipListVersionText, ShortDateThenVersion) {
  ChipDatabase base;
  base.ChipListDate = kDateWithTime;
  base.ChipListVersion = 57;
  EXPECT_EQ(base.ChipListVersionText("dd.MM.yyyy"), "09.05.2018.57");
  base.ChipListVersion = -3;
  // The format supplies order and separator only: "M/d/yy" still gives two-digit month and day and
  // a four-digit year.
  EXPECT_EQ(base.ChipListVersionText("M/d/yy"), "05/09/2018.-3");
  EXPECT_EQ(base.ChipListVersionText(), FormatShortDate(kDateWithTime, ShortDateFormat()) + ".-3");
  // In a negative value the fraction still counts forward from midnight, so the day is -1.25 cut
  // to -1. Rounding down to -2 would give the 28th.
  base.ChipListDate = -1.25;  // the day before 1899-12-30, 06:00
  EXPECT_EQ(base.ChipListVersionText("dd.MM.yyyy"), "29.12.1899.-3");
  // None of these values is a date that can be shown. The date part is then empty, and the dot and
  // version remain.
  for (double damaged : {std::nan(""), 1e300, -1e7}) {
    base.ChipListDate = damaged;
    EXPECT_EQ(base.ChipListVersionText("dd.MM.yyyy"), ".-3") << damaged;
  }
}

TEST(ChipListZlib, DeflateChunksAndFailures) {
  // skip moves the source's position before the call; the deflate starts there and not at the
  // beginning of the data.
  const auto deflate = [](const std::string& content, std::FILE* out, std::size_t skip = 0) {
    TMemoryStream in;
    in.Write(content.data(), content.size());
    in.SetPosition(skip);
    return DeflateStreamToFile(in, out, Z_DEFAULT_COMPRESSION);
  };
  const auto inflate = [](std::FILE* in, TMemoryStream& out) {
    // After a deflate the file stands at its end, so it is rewound before reading.
    std::rewind(in);
    return InflateFileToStream(in, out);
  };
  // One byte, the sizes just below and at 64 KiB, and one several times larger, where errors at
  // the edges of a chunk would show.
  for (std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{200000}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 5);
    std::FILE* file = std::tmpfile();
    ASSERT_EQ(deflate(content, file), 0) << size;
    TMemoryStream back;
    ASSERT_EQ(inflate(file, back), 0) << size;
    EXPECT_EQ(std::string(back.Data(), back.Data() + back.Size()), content) << size;
    std::fclose(file);
  }
  std::FILE* empty = std::tmpfile();
  EXPECT_EQ(deflate("", empty), -1);
  EXPECT_EQ(deflate("abc", empty, 3), -1) << "a source already at its end";
  // An empty source is refused before any output, so no header of a useless stream is left in the
  // file.
  EXPECT_EQ(std::ftell(empty), 0) << "nothing written";
  std::fclose(empty);
  // Writes to this device fail as on a full disk; where it does not exist the check is passed
  // over.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    // Without this the few bytes would wait in the stdio buffer, and the failure would come only
    // after the deflate had reported success.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(deflate("some bytes", full), -1);
    std::fclose(full);
  }

  // A stream that wants a preset dictionary is damaged data to the inflate.
  z_stream strm{};
  ASSERT_EQ(deflateInit(&strm, Z_DEFAULT_COMPRESSION), Z_OK);
  // The dictionary has to be set after deflateInit and before the first deflate. It marks the
  // stream as needing one, for which zlib's inflate returns the positive Z_NEED_DICT; the expected
  // result is the negative Z_DATA_ERROR instead.
  ASSERT_EQ(deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>("dict"), 4), Z_OK);
  unsigned char in[] = "payload payload", out[128];
  strm.next_in = in;
  strm.avail_in = sizeof in;
  strm.next_out = out;
  strm.avail_out = sizeof out;
  // The leading colons reach zlib's function, which the local lambda of the same name hides.
  ASSERT_EQ(::deflate(&strm, Z_FINISH), Z_STREAM_END);
  const std::size_t produced = sizeof out - strm.avail_out;
  deflateEnd(&strm);
  std::FILE* dict = std::tmpfile();
  std::fwrite(out, 1, produced, dict);
  TMemoryStream ignored;
  EXPECT_EQ(inflate(dict, ignored), Z_DATA_ERROR);
  std::fclose(dict);
}

}  // namespace
}  // namespace fennark
