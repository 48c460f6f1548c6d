/*
 * Checks how chip data becomes text and current parameters: Windows-1251 decoding, the size text,
 * the selection log line, the 1.8V warning and the copy made by SetParams. The expected decoding
 * comes from a table kept here and not from the functions under test. The SetParams tests build a
 * ChipTable in memory, run the copy and read the outcome from a TChipParams and a recording log.
 * They also hold the order of effects: members are filled one after another, and the caller's hook
 * runs before the log line.
 */
#include "chipbase/chip_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fennark {
namespace {

// Keeps the printed texts in call order. The checks on colour and number sit inside the call, so
// each logged line is held to clNavy and a negative number without the tests asserting it
// themselves.
class RecordingLog : public LogSink {
 public:
  void PrintLog(const std::string& text, TColor color, std::int64_t number) override {
    lines.push_back(text);
    EXPECT_EQ(color, clNavy);
    EXPECT_LT(number, 0);
  }
  std::vector<std::string> lines;
};

// Windows-1251 as the code page's own table gives it, bytes 0x80-0xFF (0x00-0x7F are ASCII).
constexpr char16_t kUnassigned = 0xFFFF;  // no character: 0x98
// The index is the byte less 0x80, so an entry is right only in its place: byte 0xC0 reads entry
// 0x40, which is 0x0410.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kUnassigned, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8: Ё
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8: ё
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8: я
};

// The byte must be below 256, as a larger one would index past the 128 entries. For 0x98 the
// result is kUnassigned, which the caller has to test for before encoding it.
char16_t Cp1251Reference(unsigned byte) { return byte < 0x80 ? static_cast<char16_t>(byte) : kCp1251High[byte - 0x80]; }

// Encodes one UTF-16 unit, not a surrogate, in one to three bytes. 0x0410 takes the two-byte
// branch and gives D0 90; 0x20AC takes the three-byte one and gives E2 82 AC.
std::string Utf8(char16_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Names and makers are shown, filtered, listed and logged through this decoding: every byte
// of the code page, alone and at every position of one text.
TEST(Cp1251, EveryByteDecodesAsTheCodePageAndEncodesBack) {
  // Both grow in step for the whole-text comparison after the loop. They start with the 0 byte, so
  // a conversion that stopped at a terminator would fail there.
  std::string all, allUtf8;
  for (unsigned b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const char16_t expected = Cp1251Reference(b);
    // Two readings pass for 0x98, the control character of the same number or the replacement
    // character. The byte is kept out of the joined texts because it has no single expected form
    // to compare.
    if (expected == kUnassigned) {
      // The code page leaves it empty: it reads as something that is no letter of it.
      const std::string shown = Cp1251ToUtf8(byte);
      EXPECT_TRUE(shown == Utf8(0x0098) || shown == Utf8(0xFFFD)) << ::testing::PrintToString(shown);
      continue;
    }
    all += byte;
    allUtf8 += Utf8(expected);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    EXPECT_EQ(Cp1251ToUtf8(byte), Utf8(expected)) << hex;
    EXPECT_EQ(Utf8ToCp1251(Utf8(expected)), byte) << hex;
  }
  EXPECT_EQ(Cp1251ToUtf8(all), allUtf8);
  EXPECT_EQ(Utf8ToCp1251(allUtf8), all);
}

// The unit changes exactly at 1024 and 1048576, and the remainder is dropped: 1536 gives 1K,
// 1048575 gives 1023K and the largest 32-bit value gives 4095M.
TEST(ChipSizeText, Bounds) {
  const struct {
    std::uint32_t n;
    const char* text;
  } cases[] = {{0, "0x8\n"},          {1023, "1023x8\n"},     {1024, "1Kx8\n"},
               {1536, "1Kx8\n"},      {1048575, "1023Kx8\n"}, {1048576, "1Mx8\n"},
               {33554432, "32Mx8\n"}, {4294967295u, "4095Mx8\n"}};
  for (const auto& c : cases) EXPECT_EQ(ChipSizeText(c.n), c.text) << c.n;
}

// The third argument picks the language, with 0 for Russian. The fourth picks the form: 0 adds the
// ACK mode line and leaves out the OTP size, 1 does the reverse. The Russian texts end in a line
// break and the English ones do not, so the strings must match to the last character.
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

  ChipTable table;
  table.CreateDataSet(TChipRecord::FieldDefs());
  // The fractions show the rounding to whole numbers: 255.6 becomes 256, while the ties 254.5 and
  // 2.5 go to their even neighbours 254 and 2.
  TChipRecord{"ODD", "ID_SPI2", "ACME", "", 255.6, 16, 254.5, 2.5}.AppendTo(table);
  TChipParams params;
  RecordingLog log;
  // Starts at a count the log cannot have here, so a hook that is never called fails the check for
  // 0.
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
  // params still holds ODD from the first call, so the empty values prove that an empty table
  // overwrites the members. The hook is left out here, as it is optional.
  SetParams(table, params, 0, 1, log);
  EXPECT_EQ(params.ChipFamily, "");
  EXPECT_EQ(params.ChipName, "");
  EXPECT_EQ(params.ChipSize, 0u);
  EXPECT_EQ(log.lines.back(), "Выбран чип: ,Размер: 0x8\n Размер OTP: 0x8\nПроизводитель: \n");
}

TEST(SetParams, MissingFieldStopsAfterTheMembersBefore) {
  ChipTable table;
  // The columns end at PAGESIZE, so the copy gets through four fields before it looks for one that
  // is not there.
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
  // Nothing is rolled back when the copy throws: the new name and page size stay beside the
  // defaults 1 and 352. A caller that catches the exception holds a mixture of two chips.
  EXPECT_EQ(params.ChipName, "24C02");
  EXPECT_EQ(params.PageSize, 8);
  EXPECT_EQ(params.StatRegCount, 1) << "FREQUENCY is missing: unchanged from here on";
  EXPECT_EQ(params.OtpSize, 352u);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace fennark
