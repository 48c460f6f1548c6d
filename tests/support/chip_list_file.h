#pragma once
// A ChipList.dat made for a test: these records with a date and a version, as the editor saves
// one.

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace fennark::testing
