/*
 * Defines the program's own chip table layout and carries a chosen row over into the active chip
 * parameters and the log. Rows are written and read by field name through ChipTable, so column
 * order does not matter to them. Stored texts stay Windows-1251 bytes in the table and in
 * TChipParams; they become UTF-8 when the log line is built, because the fixed texts around them
 * are UTF-8.
 */
#include "chipbase/chip_record.h"

#include "base/text.h"
#include "chipbase/cp1251_text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace fennark {

std::vector<TFieldDef> TChipRecord::FieldDefs() {
  return {TFieldDef::MakeString(CHIPTEXT, kTextWidth), TFieldDef::MakeString(CHIPID, kTextWidth),
          TFieldDef::MakeFloat(CHIPSIZE),  TFieldDef::MakeFloat(PAGESIZE),
          TFieldDef::MakeFloat(ERTIME),    TFieldDef::MakeString(MANUF, kTextWidth),
          TFieldDef::MakeString(SIGNATURE, kTextWidth), TFieldDef::MakeFloat(FREQUENCY)};
}

// Append opens an edit row, the setters fill it and Post stores it. Texts longer than a field's
// width are cut by SetAsString. If the table lacks a field, EDatabaseError leaves before Post and
// the table stays in insert mode.
void TChipRecord::AppendTo(ChipTable& table) const {
  table.Append();
  table.FieldByName(CHIPTEXT).SetAsString(chipText);
  table.FieldByName(CHIPID).SetAsString(chipId);
  table.FieldByName(CHIPSIZE).SetAsFloat(chipSize);
  table.FieldByName(PAGESIZE).SetAsFloat(pageSize);
  table.FieldByName(ERTIME).SetAsFloat(erTime);
  table.FieldByName(MANUF).SetAsString(manuf);
  table.FieldByName(SIGNATURE).SetAsString(signature);
  table.FieldByName(FREQUENCY).SetAsFloat(frequency);
  table.Post();
}

// The division drops the remainder: 352 gives "352x8", 1536 gives "1Kx8" and 1048576 gives "1Mx8".
// The line break belongs to the text, so callers add the next label directly.
std::string ChipSizeText(std::uint32_t n) {
  if (n < 1024) return std::to_string(n) + "x8\n";
  if (n < 1048576) return std::to_string(n / 1024) + "Kx8\n";
  return std::to_string(n / 1048576) + "Mx8\n";
}

QString Cp1251ToQString(const std::string& bytes) {
  // Built once on the first call. Decoding byte by byte works because each Windows-1251 character
  // is one byte; without a decoder for the page, bytes map to the code points of the same number.
  static const std::array<char16_t, 256> page = [] {
    std::array<char16_t, 256> t{};
    QStringDecoder decode("windows-1251");
    for (int i = 0; i < 256; ++i) {
      const char c = static_cast<char>(i);
      const QString s = decode.isValid() ? decode(QByteArray(&c, 1)) : QString(QChar(i));
      t[static_cast<std::size_t>(i)] = s.isEmpty() ? u'\uFFFD' : s.at(0).unicode();
    }
    return t;
  }();
  // The buffer is uninitialized, so the loop has to fill all of it: one QChar per byte.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : bytes) *out++ = QChar(page[static_cast<unsigned char>(c)]);
  return text;
}

std::string Cp1251ToUtf8(const std::string& bytes) { return Cp1251ToQString(bytes).toStdString(); }

std::string Utf8ToCp1251(const std::string& text) {
  QStringEncoder encode("windows-1251");
  const QString unicode = QString::fromStdString(text);
  if (!encode.isValid()) return unicode.toLatin1().toStdString();
  const QByteArray bytes = encode(unicode);
  return bytes.toStdString();
}

std::string SelectionLogLine(const TChipParams& params, const std::string& manuf,
                             int interfaceLang, std::uint8_t ackTestMode) {
  const bool english = interfaceLang != 0;
  const std::string name = Cp1251ToUtf8(params.ChipName);
  const std::string maker = Cp1251ToUtf8(manuf);
  const std::string size = ChipSizeText(params.ChipSize);
  std::string line;
  if (ackTestMode == 0) {
    line = english ? "Selected mode \"No test ACK\" \nSelected device: "
                   : "Выбран режим \"Без проверки ACK\" \nВыбран чип: ";
    line += name + ",";
    line += ByLang(interfaceLang, "Capacity: ", "Размер: ") + size;
  } else {
    line = ByLang(interfaceLang, "Selected device: ", "Выбран чип: ") + name + ",";
    line += ByLang(interfaceLang, "Capacity: ", "Размер: ") + size;
    line += ByLang(interfaceLang, " OTP Size: ", " Размер OTP: ") + ChipSizeText(params.OtpSize);
  }
  line += ByLang(interfaceLang, "Manufacturer: ", "Производитель: ") + maker;
  if (!english) line += "\n";
  return line;
}

LowVoltageMessage LowVoltageWarning(int interfaceLang) {
  return {ByLang(interfaceLang, "The supply voltage of this chip is 1.8V", "Данный чип имеет питане 1,8V"),
          ByLang(interfaceLang, "Warning!", "Внимание!")};
}

// AsInteger rounds the stored floats and limits them to the signed 32-bit range; a null field
// gives 0.
void SetParams(ChipTable& table, TChipParams& params, int interfaceLang, std::uint8_t ackTestMode,
               LogSink& log, const std::function<void()>& afterCopy) {
  params.ChipFamily = table.FieldByName(TChipRecord::CHIPID).AsString();
  params.ChipName = table.FieldByName(TChipRecord::CHIPTEXT).AsString();
  params.ChipSize = static_cast<std::uint32_t>(table.FieldByName(TChipRecord::CHIPSIZE).AsInteger());
  params.PageSize = table.FieldByName(TChipRecord::PAGESIZE).AsInteger();
  params.StatRegCount = table.FieldByName(TChipRecord::FREQUENCY).AsInteger();
  params.OtpSize = static_cast<std::uint32_t>(table.FieldByName(TChipRecord::ERTIME).AsInteger());
  if (afterCopy) afterCopy();
  // Read after afterCopy, so the maker comes from the row that is current by then.
  const std::string manuf = table.FieldByName(TChipRecord::MANUF).AsString();
  log.PrintLog(SelectionLogLine(params, manuf, interfaceLang, ackTestMode), clNavy);
}

}  // namespace fennark
