#pragma once
// A ChipList.dat made for a test: these records with a date and a version, as the editor saves
// one; the independent reader's verdict on one; and a folder for the editor's files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chipbase/chip_editor.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "support/temp_folder.h"

namespace fennark::testing {

inline void WriteChipList(const std::string& path, const std::vector<TChipRecord>& records, double date = 0,
                          std::int32_t version = 0) {
  ChipDatabase base;
  base.ClientDataSet.CreateDataSet(TChipRecord::FieldDefs());
  for (const TChipRecord& r : records) r.AppendTo(base.ClientDataSet);
  base.ClientDataSet.SetLogChanges(false);
  base.ChipListDate = date;
  base.ChipListVersion = version;
  auto file = ChipListWriter::Open(path);
  ASSERT_TRUE(file) << path;
  ASSERT_EQ(base.SaveChipList(*file).code, 0) << path;
}

// The verdict of the independent reader (data/check_chiplist.py, which shares nothing with the
// program's own) on the ChipList.dat at path: 0 when it holds exactly the rows written into the
// file csv (the shipped list's columns, after a header line), the date (YYYY-MM-DD) and the
// version.
inline int CheckChipList(const std::string& path, const std::string& csv, const std::string& date,
                         std::int32_t version) {
  const std::string command = "python3 '" FENNARK_SOURCE_DIR "/data/check_chiplist.py' '" + path + "' '" + csv +
                              "' " + date + " " + std::to_string(version) + " >/dev/null";
  return std::system(command.c_str());
}

// The same for rows given as CSV text, written with the header into the file csv first.
inline int CheckChipListRows(const std::string& path, const std::string& rows, const std::string& csv,
                             const std::string& date, std::int32_t version) {
  std::ofstream(csv) << "CHIPTEXT,MANUF,CHIPID,CHIPSIZE,PAGESIZE,SIGNATURE,ERTIME,FREQUENCY\n" << rows;
  return CheckChipList(path, csv, date, version);
}

// A fresh folder with the editor's files in it: ChipList.dat (dat), Chip_List.xls, Chip.txt.
class ChipListFolder {
  test::TempFolder temp_;  // first: dir is made from it

 public:
  // Writes these records into dat and loads them into base, chip the current one.
  ChipListLoad::Outcome Load(ChipDatabase& base, const std::vector<TChipRecord>& records, double date,
                               std::int32_t version, const std::string& chip) const {
    WriteChipList(dat.string(), records, date, version);
    NullLog log;
    return base.LoadChipList(dat.string(), chip, log).outcome;
  }
  ChipEditorFiles Files(const std::filesystem::path& chipList) const {
    return {chipList.string(), (dir / "Chip_List.xls").string(), (dir / "Chip.txt").string()};
  }
  ChipEditorFiles Files() const { return Files(dat); }
  // dat as the independent reader sees it, against CSV rows in stored order.
  int Check(const std::string& rows, const char* date, int version) const {
    return CheckChipListRows(dat.string(), rows, (dir / "expected.csv").string(), date, version);
  }

  const std::filesystem::path dir = temp_.Path();
  const std::filesystem::path dat = dir / "ChipList.dat";
};

}  // namespace fennark::testing
