#include "chipbase/chip_exchange.h"

#include "base/safe_file.h"
#include "chipbase/chip_record.h"
#include "chipbase/cp1251_text.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace fennark {

const char* const kCalcOpenFailed =
    "Невозможно открыть LibreOffice Calc! Возможно этого приложения на компьютере не установлено.";
const char* const kWorkbookOpenFailed = "Ошибка открытия книги Microsoft Excel!";
const char* const kChipTxtOpenFailed = "Файл Chip.txt не удается открыть";
const char* const kExchangeErrorCaption = "Ошибка";

namespace {

constexpr const char* kColumnFields[kExchangeColumns] = {
    TChipRecord::CHIPTEXT, TChipRecord::MANUF,     TChipRecord::CHIPID, TChipRecord::CHIPSIZE,
    TChipRecord::PAGESIZE, TChipRecord::SIGNATURE, TChipRecord::ERTIME, TChipRecord::FREQUENCY};

ExchangeReport Report(ExchangeReport::Display show, std::string message, std::string caption = {}) {
  ExchangeReport r;
  r.show = show;
  r.message = std::move(message);
  r.caption = std::move(caption);
  return r;
}

constexpr int kSignatureColumn = 6;

// A signature is the chip's identifier as pairs of hex digits, or nothing. A spreadsheet that took
// "010213" for the number 10213 hands back an odd count of digits: such a row is refused rather
// than stored as an identifier no chip answers with.
void CheckSignature(const std::string& text, int row, int column) {
  const bool hex =
      std::all_of(text.begin(), text.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; });
  if (hex && text.size() % 2 == 0) return;
  throw SpreadsheetError("cell " + std::string(1, static_cast<char>('A' + column - 1)) + std::to_string(row) + " (" +
                         ExchangeField(column) + ") holds '" + text + "', which is not " +
                         (hex ? "an even number of hex digits (a leading zero lost?)" : "hexadecimal") +
                         ": nothing was imported");
}

int FieldIndex(ChipTable& table, const char* name) {
  table.FieldByName(name);  // a missing field is an error
  return table.FindField(name);
}

// Opening the workbook, shared by import and export; Nothing when it is open.
ExchangeReport OpenWorkbook(Spreadsheet& sheet, const std::string& path) {
  switch (sheet.Open(path)) {
    case Spreadsheet::OpenResult::Opened:
      return {};
    case Spreadsheet::OpenResult::NoProgram:
      return Report(ExchangeReport::Display::ErrorBox, kCalcOpenFailed, kExchangeErrorCaption);
    case Spreadsheet::OpenResult::NoWorkbook:
      break;
  }
  return Report(ExchangeReport::Display::ErrorBox, kWorkbookOpenFailed, kExchangeErrorCaption);
}

// The window's record filter set aside while an export walks the whole table, and the
// current record kept.
class WholeTable {
 public:
  WholeTable(ChipTable& table, const RecordFilterSwitch& recordFilter)
      : table_(table), recordFilter_(recordFilter), recNo_(table.RecNo()), filtered_(table.Filtered()) {
    if (recordFilter_) recordFilter_(false);
    if (filtered_) table_.Refresh();
  }
  ~WholeTable() {
    try {
      if (recordFilter_) recordFilter_(true);
      table_.SetFiltered(filtered_);
      if (recNo_ > 0) table_.SetRecNo(recNo_);
    } catch (const EDatabaseError&) {
      // The filter that ran before cannot fail now on the same records.
    }
  }
  WholeTable(const WholeTable&) = delete;
  WholeTable& operator=(const WholeTable&) = delete;

 private:
  ChipTable& table_;
  const RecordFilterSwitch& recordFilter_;
  int recNo_;
  bool filtered_;
};

}  // namespace

const char* ExchangeField(int column) { return kColumnFields[column - 1]; }
bool ExchangeNumberColumn(int column) { return column == 4 || column == 5 || column == 7 || column == 8; }

ExchangeReport ImportChipTable(ChipDatabase& base, Spreadsheet& sheet, const std::string& workbookPath,
                                const std::string& chipListPath) {
  ExchangeReport report = OpenWorkbook(sheet, workbookPath);
  if (report.show != ExchangeReport::Display::Nothing) return report;

  ChipTable scratch;
  int row = 0;
  try {
    const int n = sheet.UsedRowCount();
    report.count = n;
    scratch.CreateDataSet(base.ClientDataSet.Def().fields);
    int fields[kExchangeColumns];
    for (int c = 1; c <= kExchangeColumns; ++c) fields[c - 1] = FieldIndex(scratch, ExchangeField(c));
    for (row = 1; row <= n; ++row) {
      scratch.Append();
      for (int c = 1; c <= kExchangeColumns; ++c) {
        TField field = scratch.Fields(fields[c - 1]);
        if (ExchangeNumberColumn(c)) {
          field.SetAsInteger(sheet.CellInteger(row, c));
          continue;
        }
        const std::string text = sheet.CellText(row, c);
        if (c == kSignatureColumn) CheckSignature(text, row, c);
        field.SetAsString(Utf8ToCp1251(text));
      }
      scratch.Post();
    }
  } catch (const std::runtime_error& e) {  // a cell, a field or the spreadsheet itself
    sheet.Close();
    const std::string where = row > 0 ? "Row " + std::to_string(row) + ": " : std::string();
    report.show = ExchangeReport::Display::Exception;
    report.message = where + e.what();
    return report;
  }
  sheet.Close();

  // The file is opened before the table takes the rows: a folder that cannot be written leaves
  // both as they were.
  std::string openError;
  const auto file = ChipListWriter::Open(chipListPath, &openError);
  if (!file) {
    report.show = ExchangeReport::Display::Message;
    report.message = ChipListOpenFailedText(kChipListOpenFailed, openError);
    return report;
  }
  base.ClientDataSet.ReplaceRows(scratch);
  const ChipListSave saved = base.SaveChipList(*file);
  if (saved.code != 0) {
    report.show = ExchangeReport::Display::Message;
    report.message = saved.message;
    return report;
  }
  report.done = true;
  return report;
}

ExchangeReport ExportChipTable(ChipTable& table, Spreadsheet& sheet, const std::string& workbookPath,
                                const RecordFilterSwitch& recordFilter) {
  WholeTable whole(table, recordFilter);
  const int n = table.RecordCount();
  ExchangeReport report = OpenWorkbook(sheet, workbookPath);
  report.count = n;
  if (report.show != ExchangeReport::Display::Nothing) return report;
  try {
    for (int i = 1; i <= n; ++i) {
      try {
        table.SetRecNo(i);
        for (int c = 1; c <= kExchangeColumns; ++c) {
          const TField field = table.FieldByName(ExchangeField(c));
          if (ExchangeNumberColumn(c)) sheet.SetCellNumber(i, c, field.AsInteger());
          else sheet.SetCellText(i, c, Cp1251ToUtf8(field.AsString()));
        }
      } catch (const EDatabaseError&) {
        // A record that cannot be written is left out; the next one follows.
      }
    }
    // Old rows below would come back with the next import.
    sheet.ClearRowsFrom(n + 1);
    sheet.Save();
  } catch (const SpreadsheetError& e) {
    sheet.Close();
    report.show = ExchangeReport::Display::Exception;
    report.message = e.what();
    return report;
  }
  sheet.Close();
  report.done = true;
  return report;
}

ExchangeReport SaveChipTxt(ChipTable& table, const std::string& path, const RecordFilterSwitch& recordFilter) {
  ExchangeReport report;
  try {
    const int manufIndex = FieldIndex(table, TChipRecord::MANUF);
    const int textIndex = FieldIndex(table, TChipRecord::CHIPTEXT);
    WholeTable whole(table, recordFilter);
    table.SetFiltered(false);
    QCollator collator;  // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // The makers of every record, sorted, each once, with their chips' names in the table's
    // order.
    struct Maker {
      QString key;
      std::string bytes;  // as first met
      std::string names;
    };
    std::vector<Maker> makers;
    for (int i = 0; i < table.RecordCount(); ++i) {
      std::string bytes = table.AsStringAt(i, manufIndex);
      QString key = Cp1251ToQString(bytes);
      auto at = std::lower_bound(makers.begin(), makers.end(), key, [&](const Maker& m, const QString& k) {
        return collator.compare(m.key, k) < 0;
      });
      if (at == makers.end() || collator.compare(at->key, key) != 0)
        at = makers.insert(at, {std::move(key), std::move(bytes), {}});
      at->names += table.AsStringAt(i, textIndex) + ", ";
    }

    SafeFileWriter out;
    bool written = out.Open(path);
    for (const Maker& maker : makers) {
      const std::string chunk = "\r\n<br /><br />[b]" + maker.bytes + "[/b]<br />\r\n" + maker.names;
      written = written && out.Write(chunk.data(), chunk.size());
    }
    written = written && out.Commit();
    if (!written) {
      report = Report(ExchangeReport::Display::Message, kChipTxtOpenFailed);
    } else {
      report.done = true;
      report.count = table.RecordCount();
    }
  } catch (const EDatabaseError& e) {
    report = Report(ExchangeReport::Display::Exception, e.what());
  }
  return report;
}

}  // namespace fennark
