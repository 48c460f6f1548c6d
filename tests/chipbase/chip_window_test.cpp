// The chip window's rules that need no window: the record filter and the title-click order.

#include "chipbase/chip_window.h"

#include "chipbase/chip_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennark {
namespace {

// Names and identifiers as the table stores them: Windows-1251 bytes.
const std::string kCyrillicChip = "\xD7\xC8\xCF-\xA8";  // "ЧИП-Ё"

class ChipWindowRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ChipTable& table = base.ClientDataSet;
    table.CreateDataSet(TChipRecord::FieldDefs());
    const TChipRecord chips[] = {
        {"24C01", "ID_24C01", "COMMON", "", 128, 8, 0, 1},
        {"AT25C08", "ID_SPI2", "ATMEL", "", 1024, 16, 0, 1},
        {"W25Q128FV", "ID_SPI1", "WINBOND", "ef4018", 16777216, 256, 768, 3},
        {kCyrillicChip, "ID_SPI1", "COMMON", "EF4017", 8388608, 256, 0, 1},
        {"MX25L1606E", "ID_SPI1", "MXIC ", "C22015", 2097152, 256, 0, 1},
    };
    for (const TChipRecord& chip : chips) chip.AppendTo(table);
    table.SetOnFilterRecord([this](ChipTable& t, bool& accept) { ChipFilterRecord(base, t, nameText, accept); });
  }

  // The names the filter lets through, in table order.
  std::vector<std::string> Shown() {
    ChipTable& table = base.ClientDataSet;
    table.SetFiltered(false);
    table.SetFiltered(true);
    std::vector<std::string> names;
    for (int i = 0; i < table.RecordCount(); ++i) names.push_back(table.AsStringAt(i, table.FindField("CHIPTEXT")));
    return names;
  }

  ChipDatabase base;
  std::string nameText;
};

TEST_F(ChipWindowRules, TheNameFilterIgnoresCaseOnBothSidesAndAnEmptyTextMatchesNothing) {
  using Names = std::vector<std::string>;
  // The text may stand anywhere in the name: c0 is inside both 24C01 and AT25C08, while 25C1 is in
  // none.
  const struct {
    std::string typed;
    Names shown;
  } cases[] = {
      {"c0", {"24C01", "AT25C08"}},
      {"C0", {"24C01", "AT25C08"}},
      {"q128", {"W25Q128FV"}},
      {"\xD1\x87\xD0\xB8\xD0\xBF-\xD1\x91", {kCyrillicChip}},  // "чип-ё", typed in UTF-8
      {"25C1", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    nameText = c.typed;
    EXPECT_EQ(Shown(), c.shown) << c.typed;
  }
}

TEST_F(ChipWindowRules, TheIdentifierFilterLooksInTheSignatureWhateverTheNameBoxHolds) {
  base.IdFilterMode = 1;
  // By name this would find 24C01; that chip stays out of the results because mode 1 compares
  // SIGNATURE with IdFilterText alone.
  nameText = "24C";
  base.IdFilterText = "EF40";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"W25Q128FV", kCyrillicChip}));
  base.IdFilterText = "ef4018";
  EXPECT_EQ(Shown(), std::vector<std::string>{"W25Q128FV"});
  base.IdFilterText = "";
  EXPECT_TRUE(Shown().empty());
}

TEST_F(ChipWindowRules, WithTheFilterSwitchOffEveryRecordPasses) {
  base.RecordFilterOn = 0;
  nameText = "";
  EXPECT_EQ(Shown().size(), 5u);
  base.IdFilterMode = 1;
  base.IdFilterText = "no such id";
  EXPECT_EQ(Shown().size(), 5u);
}

TEST_F(ChipWindowRules, TitleClicksSortFirstAndReturnToRecordOrderSecond) {
  ChipTable& table = base.ClientDataSet;
  const struct {
    int column;
    int sortColumn;
    const char* index;
  } clicks[] = {
      {0, 0, "CHIPTEXT"}, {0, -1, ""},         {1, 1, "MANUF"},  {3, 3, "SIGNATURE"},
      {2, -1, ""},        {2, -1, ""},         {3, 3, "SIGNATURE"}, {3, -1, ""},
  };
  for (const auto& click : clicks) {
    ChipGridTitleClick(base, click.column);
    EXPECT_EQ(base.SortColumn, click.sortColumn) << click.column;
    EXPECT_EQ(table.IndexFieldNames(), click.index) << click.column;
  }
  ChipGridTitleClick(base, 1);
  EXPECT_EQ(table.AsStringAt(0, table.FindField("MANUF")), "ATMEL");
}

}  // namespace
}  // namespace fennark
