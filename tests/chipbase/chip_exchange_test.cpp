// The chip table's exchange: cell conversions, the text list, and the workbook against the real
// LibreOffice Calc (skipped, with the reason, where it is not installed).

#include "chipbase/calc_spreadsheet.h"
#include "chipbase/chip_exchange.h"
#include "chipbase/chip_record.h"
#include "support/calc_workbook.h"
#include "support/chip_list_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace fennark {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Every record in the current order, fields joined by "|".
std::vector<std::string> Rows(ChipTable& table) {
  // Every field gets a bar after it, the last one too, so an empty field still shows. The fields
  // come in the table's order, which is neither that of a TChipRecord initializer nor that of the
  // workbook's columns: {"OLD", "ID_SPI1", "X", "", 1, 1, 1, 1} reads "OLD|ID_SPI1|1|1|1|X||1|",
  // with maker and signature after the numbers.
  std::vector<std::string> rows;
  for (int i = 0; i < table.RecordCount(); ++i) {
    std::string row;
    for (int f = 0; f < table.FieldCount(); ++f) row += table.AsStringAt(i, f) + "|";
    rows.push_back(row);
  }
  return rows;
}

// Builds the table in memory: the fields must exist before the first record is appended. Date and
// version of the list are not set here, so a test that checks them assigns them itself.
void MakeTable(ChipDatabase& base, const std::vector<TChipRecord>& chips) {
  base.ClientDataSet.CreateDataSet(TChipRecord::FieldDefs());
  for (const TChipRecord& chip : chips) chip.AppendTo(base.ClientDataSet);
  base.ClientDataSet.SetLogChanges(false);
}

// ---- cell conversions ----

TEST(CellValue, TextAndIntegerReadings) {
  using K = CellValue::Kind;
  // The integer member counts only when integerOk is true; otherwise CellAsInteger must throw and
  // the 0 in that place is a filler.
  struct Case {
    CellValue cell;
    const char* text;
    bool integerOk;
    std::int32_t integer;
  };
  // An empty cell reads as 0, not as an error. Halves go to the even neighbour, so 2.5 gives 2 and
  // -1.5 gives -2. 3e9 is above the 32-bit maximum of 2147483647, so it has a text but no integer.
  // Blanks around 42 stay in the text and do not hinder the number, while "inf", which common
  // number parsers accept, must be refused.
  const Case cases[] = {
      {{K::Empty, 0, ""}, "", true, 0},
      {{K::Number, 1048576, ""}, "1048576", true, 1048576},
      {{K::Number, 0.5, ""}, "0.5", true, 0},   // half to even
      {{K::Number, 2.5, ""}, "2.5", true, 2},
      {{K::Number, -1.5, ""}, "-1.5", true, -2},
      {{K::Number, 3e9, ""}, "3000000000", false, 0},
      {{K::Text, 0, " 42 "}, " 42 ", true, 42},
      {{K::Text, 0, "EF4017"}, "EF4017", false, 0},
      {{K::Text, 0, "inf"}, "inf", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellAsText(c.cell), c.text);
    if (c.integerOk) {
      EXPECT_EQ(CellAsInteger(c.cell), c.integer) << c.text;
    } else {
      EXPECT_THROW(CellAsInteger(c.cell), SpreadsheetError) << c.text;
    }
  }
  // An error cell has no reading at all: unlike an empty cell it must not turn into "" or 0.
  const CellValue error{K::Error, 0, ""};
  EXPECT_THROW(CellAsText(error), SpreadsheetError);
  EXPECT_THROW(CellAsInteger(error), SpreadsheetError);
}

// ---- the text list ----

// A chip window's name filter, acting only while its switch is on.
struct WindowFilter {
  // Shared by the two lambdas below: the table's filter reads it and the switch writes it. Both
  // capture this, so the object must stay alive and in place as long as either may be called.
  bool recordFilterOn = true;
  std::string name;
  void Install(ChipTable& table) {
    table.SetOnFilterRecord([this](ChipTable& t, bool& accept) {
      // Leaves accept as the table passed it in, so with the switch off this filter rejects
      // nothing itself.
      if (!recordFilterOn) return;
      // A plain case-sensitive substring test; an empty name is found in every text and so accepts
      // each record.
      accept = t.FieldByName("CHIPTEXT").AsString().find(name) != std::string::npos;
    });
  }
  // The exchange gets this function to turn the window's filter off for its own pass and on again.
  // The tests read recordFilterOn afterwards to see that it was put back.
  RecordFilterSwitch Switch() {
    return [this](bool on) { recordFilterOn = on; };
  }
};

TEST(SaveChipTxt, GroupsByMakerInCollationOrder) {
  ChipDatabase base;
  // The records are appended in mixed order, so the order in the file must come from the sorting.
  // "X%d%s" would come out changed if a name were ever used as a printf format.
  MakeTable(base, {{"M25P80", "ID_SPI1", "ST", "202014", 1048576, 256, 0, 1},
                   {"SST25VF016B", "ID_SPI1", "SST", "BF2541", 2097152, 256, 0, 1},
                   {"24C02", "ID_24C02", "", "", 256, 8, 0, 1},
                   {"M25P16", "ID_SPI1", "st", "202015", 2097152, 256, 0, 1},
                   {"X%d%s", "ID_SPI1", "O'Neil", "", 1024, 16, 0, 1},
                   {"SST25VF040B", "ID_SPI1", "SST", "BF258D", 524288, 256, 0, 1}});
  // This order also decides how a group is spelt: M25P16 of "st" now comes before M25P80 of "ST",
  // so the heading is "st" although the "ST" record was appended first.
  base.ClientDataSet.SetIndexFieldNames("CHIPTEXT");
  TempFolder dir;
  const ExchangeReport r = SaveChipTxt(base.ClientDataSet, (dir.Path() / "Chip.txt").string(), nullptr);
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.show, ExchangeReport::Display::Nothing);
  // The maker-less group first, SST before ST, ST and st one group spelt as met first in the
  // table's order, names in that order, "%d" as it is, no line end after the last ", ".
  EXPECT_EQ(ReadFile(dir.Path() / "Chip.txt"),
            "\r\n<br /><br />[b][/b]<br />\r\n24C02, "
            "\r\n<br /><br />[b]O'Neil[/b]<br />\r\nX%d%s, "
            "\r\n<br /><br />[b]SST[/b]<br />\r\nSST25VF016B, SST25VF040B, "
            "\r\n<br /><br />[b]st[/b]<br />\r\nM25P16, M25P80, ");
}

TEST(SaveChipTxt, WindowShowsTheSameRecordsAfterwards) {
  // Runs once with a file that can be written and once with one that cannot, because the window
  // must be restored on the failure path as well.
  for (const bool failing : {false, true}) {
    ChipDatabase base;
    MakeTable(base, {{"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 0, 3},
                     {"W25Q32", "ID_SPI1", "WINBOND", "EF4016", 4194304, 256, 0, 3},
                     {"MX25L8005", "ID_SPI1", "MXIC", "C22014", 1048576, 256, 0, 1},
                     {"W25X40", "ID_SPI1", "WINBOND", "EF3013", 524288, 256, 0, 1}});
    ChipTable& table = base.ClientDataSet;
    table.SetIndexFieldNames("CHIPTEXT");
    WindowFilter window;
    window.name = "W25Q";
    window.Install(table);
    table.SetFiltered(true);
    // Sorted by name, W25Q64FV is the second of the two shown records, so a cursor that was merely
    // sent back to the first one would be noticed at the end.
    table.Locate("CHIPTEXT", "W25Q64FV");
    const std::vector<std::string> shown = Rows(table);
    // Two of four records pass the filter. Were all four shown, the comparisons below could not
    // tell a restored filter from a lost one.
    ASSERT_EQ(shown.size(), 2u);

    TempFolder dir;
    // The folders in the failing path are never created, so opening the file for writing must
    // fail.
    const fs::path path = failing ? dir.Path() / "no/such/folder/Chip.txt" : dir.Path() / "Chip.txt";
    const ExchangeReport r = SaveChipTxt(table, path.string(), window.Switch());
    if (failing) {
      EXPECT_FALSE(r.done);
      EXPECT_EQ(r.show, ExchangeReport::Display::Message);
      EXPECT_EQ(r.message, kChipTxtOpenFailed);
    } else {
      ASSERT_TRUE(r.done) << r.message;
      // Every record of the table is listed, not only those the name filter showed.
      EXPECT_EQ(ReadFile(path), "\r\n<br /><br />[b]MXIC[/b]<br />\r\nMX25L8005, "
                                "\r\n<br /><br />[b]WINBOND[/b]<br />\r\nW25Q32, W25Q64FV, W25X40, ");
    }
    // The window's switch, the table's own filter flag, the shown rows and the current record are
    // separate states; a save could restore some of them and lose another.
    EXPECT_TRUE(window.recordFilterOn);
    EXPECT_TRUE(table.Filtered());
    EXPECT_EQ(Rows(table), shown);
    EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "W25Q64FV");
  }
}

// ---- the workbook ----

TEST(ChipExchange, MissingSpreadsheetProgramChangesNothing) {
  TempFolder dir;
  ChipDatabase base;
  MakeTable(base, {{"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}});
  const fs::path dat = dir.Path() / "ChipList.dat";
  // Neither file holds real data: the contents are marks, and any write to them would show in the
  // comparisons below.
  WriteFile(dat, "old");
  WriteFile(dir.Path() / "Chip_List.xls", "workbook");
  const std::vector<std::string> before = Rows(base.ClientDataSet);

  // The interpreter named here does not exist in the fresh folder, so starting it fails even on a
  // machine where LibreOffice is installed, and this test needs no skip.
  CalcSpreadsheet noCalc({(dir.Path() / "no-python").string()});
  for (const bool import : {true, false}) {
    const ExchangeReport r =
        import ? ImportChipTable(base, noCalc, (dir.Path() / "Chip_List.xls").string(), dat.string())
               : ExportChipTable(base.ClientDataSet, noCalc, (dir.Path() / "Chip_List.xls").string(), nullptr);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.show, ExchangeReport::Display::ErrorBox);
    EXPECT_EQ(r.message, kCalcOpenFailed);
    EXPECT_EQ(r.caption, "Ошибка");
    // The import never got as far as counting rows and reports -1; the export knows its count, the
    // table's single record, before it needs the workbook.
    EXPECT_EQ(r.count, import ? -1 : 1);
    EXPECT_EQ(Rows(base.ClientDataSet), before);
    EXPECT_EQ(ReadFile(dat), "old");
    EXPECT_EQ(ReadFile(dir.Path() / "Chip_List.xls"), "workbook");
  }
}

// Both commands must exit with 0: soffice has to be on the PATH, and the Python at
// /usr/bin/python3, not just whichever comes first on the PATH, has to load the uno module. Their
// output is thrown away.
bool CalcInstalled() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0 &&
         std::system("/usr/bin/python3 -c 'import uno' >/dev/null 2>&1") == 0;
}

// Tests against LibreOffice Calc itself.
class CalcExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests below can rely on a
    // working Calc.
    if (!CalcInstalled())
      GTEST_SKIP() << "LibreOffice Calc with its Python bridge is not installed "
                      "(Debian: libreoffice-calc-nogui python3-uno; scripts/setup installs them)";
  }

  // A workbook that LibreOffice makes from CSV text (UTF-8, comma separated, no header).
  fs::path MakeWorkbook(const std::string& csv) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. The workbook's name is fixed, so a second call in one test yields
    // the same path.
    EXPECT_TRUE(testing::MakeWorkbookFromCsv(dir.Path(), csv));
    const fs::path workbook = dir.Path() / "Chip_List.xls";
    EXPECT_TRUE(fs::exists(workbook));
    return workbook;
  }

  // The rows of the workbook's first worksheet, as the program reads them.
  std::vector<std::string> SheetRows(const fs::path& workbook, int columns) {
    // A separate instance, not the fixture's calc, so the rows come from the saved file and not
    // from a document the exchange may still hold.
    CalcSpreadsheet sheet;
    EXPECT_EQ(sheet.Open(workbook.string()), Spreadsheet::OpenResult::Opened) << sheet.ErrorText();
    std::vector<std::string> rows;
    const int n = sheet.UsedRowCount();
    // Rows and columns count from 1 here, as in the sheet, while the table's records and fields
    // count from 0.
    for (int r = 1; r <= n; ++r) {
      std::string row;
      for (int c = 1; c <= columns; ++c) row += sheet.CellText(r, c) + "|";
      rows.push_back(row);
    }
    sheet.Close();
    return rows;
  }

  // The independent reader's verdict on a ChipList.dat against a CSV with a header.
  int CheckChipList(const fs::path& dat, const fs::path& csv, const ChipDatabase& base) {
    // The cast drops the time of day before the day number is turned into seconds: 46000 gives
    // 20431 days and 1765238400 seconds.
    const std::time_t t = (static_cast<std::time_t>(base.ChipListDate) - 25569) * 86400;  // from 1970-01-01
    char date[16];
    // gmtime keeps the calculation in UTC; local time could shift midnight to the previous day.
    // The text takes ten characters and a terminator, which fits into 16.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&t));
    return testing::CheckChipList(dat.string(), csv.string(), date, base.ChipListVersion);
  }

  // Members are destroyed in reverse order, so calc goes first, while the folder with its workbook
  // still exists.
  TempFolder dir;
  CalcSpreadsheet calc;
};

TEST_F(CalcExchange, ImportTakesExactlyTheWorkbookRows) {
  // Columns in workbook order: name, maker, family, size, page, signature, erase time, frequency.
  // The Cyrillic row is UTF-8 here and must arrive in the table as CP1251.
  const std::string rows =
      "24C04,COMMON,ID_24C04,512,16,,0,1\n"
      "W25Q64FV,WINBOND,ID_SPI1,8388608,256,EF4017,768,3\n"
      "К24,Микрон,ID_24C02,256,8,,0,1\n";
  const fs::path workbook = MakeWorkbook(rows);
  const fs::path dat = dir.Path() / "ChipList.dat";
  ChipDatabase base;
  // This record must be gone after the import, which replaces the table's rows and does not add to
  // them.
  MakeTable(base, {{"OLD", "ID_SPI1", "X", "", 1, 1, 1, 1}});
  // The workbook carries neither date nor version, so these two values have to reach the new
  // ChipList.dat from the database.
  base.ChipListDate = 46000;
  base.ChipListVersion = 12;
  base.ClientDataSet.SetIndexFieldNames("CHIPTEXT");

  // ChipList.dat cannot be written: the message with the system's reason, and neither the table
  // nor the file changes.
  WriteFile(dir.Path() / "blocked", "a file, not a folder");
  // "blocked" is a file, so a path that goes through it as a folder fails, for root as well, which
  // a removed permission would not ensure.
  ExchangeReport r = ImportChipTable(base, calc, workbook.string(), (dir.Path() / "blocked/ChipList.dat").string());
  // All three rows had been read when the file failed to open, so the count is given although
  // nothing was imported.
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.show, ExchangeReport::Display::Message);
  // rfind with position 0 looks at the start only, so this tests a prefix: the fixed message, a
  // line break, then the path.
  EXPECT_EQ(r.message.rfind(std::string(kChipListOpenFailed) + "\n" + (dir.Path() / "blocked").string(), 0), 0u)
      << r.message;
  EXPECT_NE(r.message.find("Not a directory"), std::string::npos) << r.message;
  EXPECT_EQ(Rows(base.ClientDataSet), (std::vector<std::string>{"OLD|ID_SPI1|1|1|1|X||1|"}));

  r = ImportChipTable(base, calc, workbook.string(), dat.string());
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(Rows(base.ClientDataSet),
            (std::vector<std::string>{"24C04|ID_24C04|512|16|0|COMMON||1|",
                                      "W25Q64FV|ID_SPI1|8388608|256|768|WINBOND|EF4017|3|",
                                      Utf8ToCp1251("К24|ID_24C02|256|8|0|Микрон||1|")}));
  // The expected rows are the very text the workbook was made from, below a header that names the
  // columns for the reader.
  WriteFile(dir.Path() / "expected.csv", "CHIPTEXT,MANUF,CHIPID,CHIPSIZE,PAGESIZE,SIGNATURE,ERTIME,FREQUENCY\n" + rows);
  EXPECT_EQ(CheckChipList(dat, dir.Path() / "expected.csv", base), 0) << "date and version kept, rows as imported";
}

TEST_F(CalcExchange, ShippedListSurvivesExportAndImport) {
  NullLog log;
  ChipDatabase shipped;
  ASSERT_EQ(shipped.LoadChipList(FENNARK_BIN_DIR "/ChipList.dat", "", log).outcome,
            ChipListLoad::Outcome::Loaded);
  ChipTable& table = shipped.ClientDataSet;
  table.SetIndexFieldNames("");  // record order, so the reader can compare with chips.csv
  const std::vector<std::string> rows = Rows(table);
  // Keeps the test from passing on an empty or badly shortened list, where equal rows would prove
  // little.
  ASSERT_GT(rows.size(), 300u);

  // An empty workbook has to be there first, since the export opens an existing file and fails
  // when it is missing.
  const fs::path workbook = MakeWorkbook("");
  ExchangeReport r = ExportChipTable(table, calc, workbook.string(), nullptr);
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.count, static_cast<int>(rows.size()));

  ChipDatabase imported;
  // Rows alone travel through the workbook. Date and version are copied by hand so that the new
  // file can be compared with them below.
  imported.ChipListDate = shipped.ChipListDate;
  imported.ChipListVersion = shipped.ChipListVersion;
  imported.ClientDataSet.CreateDataSet(table.Def().fields);
  const fs::path dat = dir.Path() / "ChipList.dat";
  r = ImportChipTable(imported, calc, workbook.string(), dat.string());
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(Rows(imported.ClientDataSet), rows) << "all eight fields of every chip";
  EXPECT_EQ(CheckChipList(dat, FENNARK_SOURCE_DIR "/data/chips.csv", imported), 0);
}

TEST_F(CalcExchange, ExportReplacesLongerSheetAndSkipsTheWindowFilter) {
  // Six old rows, a note beside the first one.
  const fs::path workbook = MakeWorkbook(
      "A1,M,ID_SPI1,1,1,,0,1,note\nA2,M,ID_SPI1,2,1,,0,1\nA3,M,ID_SPI1,3,1,,0,1\n"
      "A4,M,ID_SPI1,4,1,,0,1\nA5,M,ID_SPI1,5,1,,0,1\nA6,M,ID_SPI1,6,1,,0,1\n");
  ChipDatabase base;
  MakeTable(base, {{"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 768, 3},
                   {"GD25Q20", "ID_SPI1", Utf8ToCp1251("Гига"), "20E3", 262144, 256, 0, 2},
                   {"24C02", "ID_24C02", "", "", 256, 8, 0, 1}});
  ChipTable& table = base.ClientDataSet;
  table.SetIndexFieldNames("CHIPTEXT");
  WindowFilter window;
  // Of the three records only W25Q64FV contains "W25", so an export that went through the window's
  // filter would write one row and not three.
  window.name = "W25";
  window.Install(table);
  table.SetFiltered(true);

  const ExchangeReport r = ExportChipTable(table, calc, workbook.string(), window.Switch());
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.count, 3) << "the whole table, not the one record the window shows";
  EXPECT_TRUE(window.recordFilterOn);
  EXPECT_EQ(Rows(table), std::vector<std::string>{"W25Q64FV|ID_SPI1|8388608|256|768|WINBOND|EF4017|3|"});

  // Exactly the table, texts kept as texts (20E3 is no number), the note beside row 1 kept.
  EXPECT_EQ(SheetRows(workbook, 9),
            (std::vector<std::string>{"24C02||ID_24C02|256|8||0|1|note|",
                                      "GD25Q20|Гига|ID_SPI1|262144|256|20E3|0|2||",
                                      "W25Q64FV|WINBOND|ID_SPI1|8388608|256|EF4017|768|3||"}));
}

TEST_F(CalcExchange, BadWorkbookGivesItsMessageAndChangesNothing) {
  const fs::path dat = dir.Path() / "ChipList.dat";
  ChipDatabase base;
  MakeTable(base, {{"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}});
  WriteFile(dat, "old");
  const std::vector<std::string> before = Rows(base.ClientDataSet);
  WriteFile(dir.Path() / "damaged.xls", "\xD0\xCF\x11\xE0 not really a workbook\n");
  // One calc object goes through all four failed opens, so a failure must leave it fit for the
  // next attempt.
  for (const char* name : {"missing.xls", "damaged.xls"}) {
    const fs::path workbook = dir.Path() / name;
    const std::string content = ReadFile(workbook);
    for (const bool import : {true, false}) {
      const ExchangeReport r = import ? ImportChipTable(base, calc, workbook.string(), dat.string())
                                       : ExportChipTable(base.ClientDataSet, calc, workbook.string(), nullptr);
      EXPECT_FALSE(r.done) << name;
      EXPECT_EQ(r.show, ExchangeReport::Display::ErrorBox) << name;
      EXPECT_EQ(r.message, kWorkbookOpenFailed) << name << ": " << calc.ErrorText();
      EXPECT_EQ(Rows(base.ClientDataSet), before);
      EXPECT_EQ(ReadFile(dat), "old");
      EXPECT_EQ(ReadFile(workbook), content);
      // Comparing contents might not tell a missing file from an empty one, so this checks that a
      // failed export did not create missing.xls.
      EXPECT_EQ(fs::exists(workbook), std::string(name) == "damaged.xls");
    }
  }
}

TEST_F(CalcExchange, RowThatDoesNotConvertChangesNothing) {
  const fs::path workbook = MakeWorkbook(
      "24C04,COMMON,ID_24C04,512,16,,0,1\n24C08,COMMON,ID_24C08,1024,16,,0,1\n"
      "24C16,COMMON,ID_24C16,big,16,,0,1\n24C32,COMMON,ID_24C32,4096,32,,0,1\n");
  const fs::path dat = dir.Path() / "ChipList.dat";
  ChipDatabase base;
  MakeTable(base, {{"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}});
  WriteFile(dat, "old");
  const std::vector<std::string> before = Rows(base.ClientDataSet);

  const ExchangeReport r = ImportChipTable(base, calc, workbook.string(), dat.string());
  EXPECT_FALSE(r.done);
  // The count is that of the rows found in the sheet, not of rows imported: four were there, none
  // was taken.
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.show, ExchangeReport::Display::Exception);
  // Rows are numbered from 1 as the user sees them, so "big" in the 24C16 line is reported for row
  // 3.
  EXPECT_NE(r.message.find("Row 3"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("'big'"), std::string::npos) << r.message;
  // Rows 1 and 2 convert without trouble, and still they must not reach the table: all rows have
  // to convert before it is replaced.
  EXPECT_EQ(Rows(base.ClientDataSet), before) << "no partial table";
  EXPECT_EQ(ReadFile(dat), "old");
}

// A spreadsheet takes a signature such as 010213 for the number 10213: the row is refused,
// with its row and cell, and neither the table nor ChipList.dat changes. So is a signature that
// is no hex at all.
TEST_F(CalcExchange, SignatureThatIsNoEvenNumberOfHexDigitsChangesNothing) {
  // The first case fails by its length: 010213 loses the zero and leaves five digits. The second
  // has six characters, an even number, and fails on the G alone, so the two messages are told
  // apart.
  const struct {
    const char* row3;
    const char* said;
  } cases[] = {
      {"S25FL008A,SPANSION,ID_SPI1,1048576,256,010213,0,1\n",
       "Row 3: cell F3 (SIGNATURE) holds '10213', which is not an even number of hex digits (a leading zero "
       "lost?): nothing was imported"},
      {"W25Q64FV,WINBOND,ID_SPI1,8388608,256,EF40G7,768,3\n",
       "Row 3: cell F3 (SIGNATURE) holds 'EF40G7', which is not hexadecimal: nothing was imported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row3);
    // Each round writes the workbook anew under the same name, with two good rows before the bad
    // one and one after it.
    const fs::path workbook = MakeWorkbook(std::string("24C04,COMMON,ID_24C04,512,16,,0,1\n"
                                                       "M25P80,ST,ID_SPI1,1048576,256,202014,0,1\n") +
                                           c.row3 + "24C08,COMMON,ID_24C08,1024,16,,0,1\n");
    const fs::path dat = dir.Path() / "ChipList.dat";
    WriteFile(dat, "old");
    ChipDatabase base;
    MakeTable(base, {{"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}});
    const std::vector<std::string> before = Rows(base.ClientDataSet);

    const ExchangeReport r = ImportChipTable(base, calc, workbook.string(), dat.string());
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.show, ExchangeReport::Display::Exception);
    // The whole message is compared, since row, cell, field and value are what the user needs to
    // find the faulty entry.
    EXPECT_EQ(r.message, c.said);
    EXPECT_EQ(Rows(base.ClientDataSet), before);
    EXPECT_EQ(ReadFile(dat), "old");
  }
}

}  // namespace
}  // namespace fennark
