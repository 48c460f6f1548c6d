// The ChipList.dat the build puts beside the program, and the probe commands on files.

#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "chipbase/packet_bytes.h"
#include "support/run_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fennark {
namespace {

namespace fs = std::filesystem;


// Fields are cut at each comma with no support for quotes, so a value in the table cannot itself
// contain a comma. A row must hold at least one character, because back() is called on it. A path
// that does not open yields no rows, which the size check in HoldsTheSourceTable turns into a
// failure.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) fields.push_back(field);
    // getline reports no field after a final comma, so "x,1," would give two fields. The empty
    // third one is added here, which keeps rows with a blank last column at full width.
    if (line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

TEST(ShippedChipList, HoldsTheSourceTable) {
  ChipDatabase base;
  NullLog log;
  const ChipListLoad load = base.LoadChipList(FENNARK_BIN_DIR "/ChipList.dat", "24C01", log);
  ASSERT_EQ(load.outcome, ChipListLoad::Outcome::Loaded) << load.message;
  ChipTable& table = base.ClientDataSet;
  table.SetIndexFieldNames("");  // record order: the order of the source
  const auto source = ReadCsv(FENNARK_SOURCE_DIR "/data/chips.csv");
  ASSERT_GT(source.size(), 250u);
  ASSERT_EQ(table.RecordCount(), static_cast<int>(source.size()));
  EXPECT_EQ(table.ColumnDescCount(), 8u);
  // CHIPTEXT,MANUF,CHIPID,CHIPSIZE,PAGESIZE,SIGNATURE,ERTIME,FREQUENCY
  const char* const fields[] = {"CHIPTEXT", "MANUF", "CHIPID", "CHIPSIZE", "PAGESIZE", "SIGNATURE", "ERTIME", "FREQUENCY"};
  table.First();
  for (const auto& row : source) {
    ASSERT_EQ(row.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table.FieldByName(fields[i]).AsString(), row[i]) << row[0] << " " << fields[i];
    table.Next();
  }
}

// What the engine relies on in every row: a known family, an image that fits the 32 MiB
// buffer, addressing that reaches the whole chip, and no deep power-down sent as a bank write.
TEST(ShippedChipList, RowsFitTheirFamilies) {
  ChipDatabase base;
  NullLog log;
  ASSERT_EQ(base.LoadChipList(FENNARK_BIN_DIR "/ChipList.dat", "", log).outcome, ChipListLoad::Outcome::Loaded);
  ChipTable& table = base.ClientDataSet;
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string name = table.FieldByName("CHIPTEXT").AsString();
    const std::string chipId = table.FieldByName("CHIPID").AsString();
    const ChipFamily* family = FindChipFamilyOrTwin(chipId);
    ASSERT_NE(family, nullptr) << name << " " << chipId;
    const std::uint32_t size = static_cast<std::uint32_t>(table.FieldByName("CHIPSIZE").AsInteger());
    EXPECT_LE(size, 32u << 20) << name;
    const int page = table.FieldByName("PAGESIZE").AsInteger();
    EXPECT_TRUE(page > 0 && page <= 256 && (page & (page - 1)) == 0) << name;
    if (family->bus == ChipBus::I2c) {
      EXPECT_EQ(size, family->eeprom.size) << name;
      continue;
    }
    const int registers = table.FieldByName("FREQUENCY").AsInteger();
    EXPECT_TRUE(registers >= 1 && registers <= 3) << name;
    const bool fourByte = family->spi == sfSpi24 || family->spi == sfSpi25;
    EXPECT_EQ(fourByte, size > (16u << 20)) << name;
    if (family->spi == sfSpi25) {
      EXPECT_EQ(table.FieldByName("MANUF").AsString(), "SPANSION") << name;
      EXPECT_TRUE(name.rfind("S25FL", 0) == 0 && name.back() == 'S') << name << ": B9 is a bank access only there";
    }
    if (family->spi == sfSpi22) {
      EXPECT_LE(size, 512u) << name;
    }
  }
}

using testing::RunProbe;

TEST(FennarkProbe, PacketAndChipListCommands) {
  const test::TempFolder folder;
  const fs::path& dir = folder.Path();
  const auto write = [&](const std::string& name, const test::Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };
  test::Bytes changeLog = test::PacketBytes()
                              .Header(1, 3, 3).FloatColumn("A").U16(0)
                              .U8(0).U8(0).F64(1).U8(0x02).U8(0).F64(2).U8(0x04).U8(0).F64(3)
                              .bytes;
  const struct {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {"packet " + write("example.bin", test::WorkedExample()), 0, "ok columns=8 rows=1\n"},
      {"packet " + write("states.bin", changeLog), 0, "ok columns=1 rows=2\n"},
      {"packet " + write("bad.bin", test::FromHex("00112233")), 1, "error 0x4005\n"},
      {"packet " + write("empty.bin", {}), 1, "error 0x2A04\n"},
      {"packet " + write("huge.bin", test::Bytes(kChipListContentLimit + 1)), 1,
       "error " + (dir / "huge.bin").string() + " holds more than 4194304 bytes\n"},
      {"chiplist " FENNARK_BIN_DIR "/ChipList.dat", 0, "", },
      {"chiplist " + write("zero.dat", {}), 1, "Z_ERROR -3\n"},
      {"chiplist " + (dir / "missing.dat").string(), 1, "Файл ChipList.dat не удается открыть\n"},
  };
  for (const auto& c : cases) {
    const auto [code, out] = RunProbe(c.args);
    EXPECT_EQ(code, c.code) << c.args;
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out) << c.args;
    }
  }
  const auto [code, out] = RunProbe(std::string("chiplist ") + FENNARK_BIN_DIR "/ChipList.dat");
  EXPECT_EQ(out, "ok version=1 rows=" + std::to_string(ReadCsv(FENNARK_SOURCE_DIR "/data/chips.csv").size()) + "\n");
}

}  // namespace
}  // namespace fennark
