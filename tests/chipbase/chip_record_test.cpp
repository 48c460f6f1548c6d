/*
 * Checks the texts logged when a chip is selected and the copying of a table's current record into
 * TChipParams. The text helpers are called directly with fixed values. SetParams is run against a
 * small TChipTable, with RecordingLog standing in for the window's log, so a test can compare both
 * the copied members and the line written after them.
 */
#include "chipbase/chip_record.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

// Keeps the texts for the test to compare and checks colour and number on the spot. A wrong colour
// or a number of 0 or more therefore fails whichever test is running, without that test looking at
// them.
class RecordingLog : public LogSink {
 public:
  void PrintLog(const std::string& text, TColor color, std::int64_t number) override {
    lines.push_back(text);
    EXPECT_EQ(color, clNavy);
    EXPECT_LT(number, 0);
  }
  std::vector<std::string> lines;
};

// The size is divided with the remainder dropped, and the larger unit starts exactly at its limit:
// 1023 has no unit, 1024 is 1K. So 1536 reads 1K, and 4294967295 / 1048576 = 4095.99 reads 4095M.
// The line break is part of the text.
TEST(ChipSizeText, Bounds) {
  const struct {
    std::uint32_t n;
    const char* text;
  } cases[] = {{0, "0x8\n"},          {1023, "1023x8\n"},     {1024, "1Kx8\n"},
               {1536, "1Kx8\n"},      {1048575, "1023Kx8\n"}, {1048576, "1Mx8\n"},
               {33554432, "32Mx8\n"}, {4294967295u, "4095Mx8\n"}};
  for (const auto& c : cases) EXPECT_EQ(ChipSizeText(c.n), c.text) << c.n;
}

// The third argument picks the language, 0 being Russian. The last one picks the form: 0 puts the
// mode line first, 1 leaves it out and adds the OTP size. The Russian forms end in a line break
// and the English ones do not.
TEST(SelectionLogLine, FourForms) {
  TChipParams params;
  params.ChipName = "W25Q32FV";
  params.ChipSize = 4194304;
  params.OtpSize = 768;
  const std::string maker = "WINBOND";
  EXPECT_EQ(SelectionLogLine(params, maker, 1, 0),
            "Selected mode \"No test ACK\" \nSelected device: W25Q32FV,Capacity: 4Mx8\nManufacturer: WINBOND");
  EXPECT_EQ(SelectionLogLine(params, maker, 0, 0),
            "Выбран режим \"Без проверки ACK\" \nВыбран чип: W25Q32FV,Размер: 4Mx8\nПроизводитель: WINBOND\n");
  EXPECT_EQ(SelectionLogLine(params, maker, 1, 1),
            "Selected device: W25Q32FV,Capacity: 4Mx8\n OTP Size: 768x8\nManufacturer: WINBOND");
  EXPECT_EQ(SelectionLogLine(params, maker, 0, 1),
            "Выбран чип: W25Q32FV,Размер: 4Mx8\n Размер OTP: 768x8\nПроизводитель: WINBOND\n");
  EXPECT_EQ(SelectionLogLine(params, maker, -1, 1), SelectionLogLine(params, maker, 1, 1))
      << "any language but Russian reads English";
  // Names and makers are stored as Windows-1251 bytes.
  EXPECT_EQ(SelectionLogLine(params, "\xCC\xE8\xEA\xF0\xEE\xED", 1, 0),
            "Selected mode \"No test ACK\" \nSelected device: W25Q32FV,Capacity: 4Mx8\nManufacturer: Микрон");
}

TEST(LowVoltageWarning, ByLanguage) {
  EXPECT_EQ(LowVoltageWarning(1).text, "The supply voltage of this chip is 1.8V");
  EXPECT_EQ(LowVoltageWarning(1).caption, "Warning!");
  EXPECT_EQ(LowVoltageWarning(0).text, "Данный чип имеет питане 1,8V");
  EXPECT_EQ(LowVoltageWarning(0).caption, "Внимание!");
}

TEST(SetParams, CopiesTheCurrentRecordThenLogs) {
  const TChipParams initial;
  EXPECT_EQ(initial.ChipFamily, "");
  EXPECT_EQ(initial.ChipName, "24C01");
  EXPECT_EQ(initial.ChipSize, 352u);
  EXPECT_EQ(initial.PageSize, 0);
  EXPECT_EQ(initial.StatRegCount, 1);
  EXPECT_EQ(initial.OtpSize, 352u);

  TChipTable table;
  table.CreateDataSet(TChipRecord::FieldDefs());
  // The fractions show the rounding to whole numbers: 255.6 gives 256, while the halves go to the
  // even neighbour, 254.5 to 254 and 2.5 to 2.
  TChipRecord{"ODD", "ID_SPI2", "ACME", "", 255.6, 16, 254.5, 2.5}.AppendTo(table);
  TChipParams params;
  RecordingLog log;
  // Starts at a count the log cannot have here, so the check below also fails if the hook is not
  // called.
  std::size_t linesAtHook = 99;
  SetParams(table, params, 1, 1, log, [&] { linesAtHook = log.lines.size(); });
  EXPECT_EQ(linesAtHook, 0u) << "the window's step comes before the log line";
  EXPECT_EQ(params.ChipFamily, "ID_SPI2");
  EXPECT_EQ(params.ChipName, "ODD");
  EXPECT_EQ(params.ChipSize, 256u);
  EXPECT_EQ(params.PageSize, 16);
  EXPECT_EQ(params.OtpSize, 254u);
  EXPECT_EQ(params.StatRegCount, 2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Selected device: ODD,Capacity: 256x8\n OTP Size: 254x8\nManufacturer: ACME");

  table.EmptyDataSet();  // no current record: an empty chip
  // The hook may be left out. The values of ODD are still in params, so this also shows that they
  // are overwritten rather than kept.
  SetParams(table, params, 0, 1, log);
  EXPECT_EQ(params.ChipFamily, "");
  EXPECT_EQ(params.ChipName, "");
  EXPECT_EQ(params.ChipSize, 0u);
  EXPECT_EQ(log.lines.back(), "Выбран чип: ,Размер: 0x8\n Размер OTP: 0x8\nПроизводитель: \n");
}

// Members are copied one after another with no rollback. The exception therefore leaves a mix of
// new and old values, and the log line is not reached.
TEST(SetParams, MissingFieldStopsAfterTheMembersBefore) {
  TChipTable table;
  table.CreateDataSet({TFieldDef::MakeString("CHIPID", 22), TFieldDef::MakeString("CHIPTEXT", 22),
                       TFieldDef::MakeFloat("CHIPSIZE"), TFieldDef::MakeFloat("PAGESIZE")});
  table.Append();
  table.FieldByName("CHIPID").SetAsString("ID_24C02");
  table.FieldByName("CHIPTEXT").SetAsString("24C02");
  table.FieldByName("CHIPSIZE").SetAsInteger(256);
  table.FieldByName("PAGESIZE").SetAsInteger(8);
  table.Post();
  TChipParams params;
  RecordingLog log;
  EXPECT_THROW(SetParams(table, params, 1, 1, log), EDatabaseError);
  EXPECT_EQ(params.ChipName, "24C02");
  EXPECT_EQ(params.PageSize, 8);
  EXPECT_EQ(params.StatRegCount, 1) << "FREQUENCY is missing: unchanged from here on";
  EXPECT_EQ(params.OtpSize, 352u);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace fennark
