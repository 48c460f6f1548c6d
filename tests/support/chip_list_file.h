#pragma once
// A ChipList.dat made for a test: these records with a date and a version, as the editor saves
// one.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"

namespace fennark::testing {

inline void WriteChipList(const std::string& path, const std::vector<TChipRecord>& records, double date = 0,
                          std::int32_t version = 0) {
  TChipBase base;
  base.ClientDataSet.CreateDataSet(TChipRecord::FieldDefs());
  for (const TChipRecord& r : records) r.AppendTo(base.ClientDataSet);
  base.ClientDataSet.SetLogChanges(false);
  base.ChipListDate = date;
  base.ChipListVersion = version;
  auto file = TChipListFile::Open(path);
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

}  // namespace fennark::testing
