// Builds ChipList.dat from the chip table source with the program's own packet writer.
// usage: make_chiplist CHIPS.csv OUT.dat YYYY-MM-DD VERSION

#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"

#include <QDate>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace fennark;

namespace {

// getline yields nothing after a final comma, so "a,b," would come out as two fields; the check
// after the loop adds the third, empty one. An empty line gives no fields. Quotes have no special
// meaning: a comma splits wherever it stands.
std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// Takes digits only, since strtod alone would also accept a sign, a fraction, an exponent or
// trailing text: "12" gives 12, while "", "-1" and "1e3" are refused and leave *value as it was.
bool ParseCount(const std::string& text, double* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "make_chiplist: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: make_chiplist CHIPS.csv OUT.dat YYYY-MM-DD VERSION");
  const QDate date = QDate::fromString(QString::fromUtf8(argv[3]), Qt::ISODate);
  if (!date.isValid()) return Fail(std::string("bad date ") + argv[3]);

  std::ifstream csv(argv[1]);
  if (!csv) return Fail(std::string("cannot read ") + argv[1]);
  const char* const columns[] = {TChipRecord::CHIPTEXT, TChipRecord::MANUF,     TChipRecord::CHIPID,
                                 TChipRecord::CHIPSIZE, TChipRecord::PAGESIZE,  TChipRecord::SIGNATURE,
                                 TChipRecord::ERTIME,   TChipRecord::FREQUENCY};
  std::string line;
  std::getline(csv, line);
  std::string expected;
  for (const char* c : columns) expected += std::string(expected.empty() ? "" : ",") + c;
  if (line != expected) return Fail("the header must read " + expected);

  ChipDatabase base;
  base.ClientDataSet.CreateDataSet(TChipRecord::FieldDefs());
  std::set<std::string> names;
  for (int lineNo = 2; std::getline(csv, line); ++lineNo) {
    if (line.empty()) continue;
    const auto f = SplitCsvLine(line);
    const std::string where = std::string(argv[1]) + ":" + std::to_string(lineNo) + ": ";
    if (f.size() != 8) return Fail(where + "8 fields expected");
    for (const std::string& text : f) {
      if (text.size() > static_cast<std::size_t>(TChipRecord::kTextWidth))
        return Fail(where + "longer than " + std::to_string(TChipRecord::kTextWidth) + " characters: " + text);
    }
    TChipRecord chip;
    chip.chipText = f[0];
    chip.manuf = f[1];
    chip.chipId = f[2];
    chip.signature = f[5];
    if (!ParseCount(f[3], &chip.chipSize) || !ParseCount(f[4], &chip.pageSize) ||
        !ParseCount(f[6], &chip.erTime) || !ParseCount(f[7], &chip.frequency))
      return Fail(where + "a number field is not a whole number");
    if (chip.chipText.empty() || !names.insert(chip.chipText).second)
      return Fail(where + "empty or repeated chip name " + chip.chipText);
    chip.AppendTo(base.ClientDataSet);
  }

  base.ChipListDate = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
  base.ChipListVersion = std::atoi(argv[4]);
  auto file = ChipListWriter::Open(argv[2]);
  if (!file) return Fail(std::string("cannot write ") + argv[2]);
  const ChipListSave saved = base.SaveChipList(*file);
  if (saved.code != 0) return Fail("saving failed: " + saved.message);
  return 0;
}
