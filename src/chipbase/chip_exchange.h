#pragma once
// The chip table's exchange with other files, the work of the editor's "Load XLS", "Save XLS"
// and "Save TXT" buttons without the window: the whole table to and from the first worksheet
// of the workbook Chip_List.xls (one chip per row from row 1, no header), and the forum list of
// chip names by maker in Chip.txt.

#include "chipbase/chip_list.h"
#include "chipbase/chip_table.h"
#include "chipbase/spreadsheet.h"

#include <functional>
#include <string>

namespace fennark {

extern const char* const kCalcOpenFailed;      // the spreadsheet program cannot be started
extern const char* const kWorkbookOpenFailed;  // "Ошибка открытия книги Microsoft Excel!"
extern const char* const kChipTxtOpenFailed;   // "Файл Chip.txt не удается открыть"
extern const char* const kExchangeErrorCaption;  // "Ошибка"

// What an exchange tells the user afterwards.
struct ExchangeReport {
  enum class Display {
    Nothing,
    ErrorBox,   // message box with caption and error icon
    Message,    // plain message box
    Exception,  // the application's exception display
  };
  bool done = false;  // the operation went through to its end
  // Rows read or records written (for the "Load XLS" caption; the chips listed for Save TXT);
  // -1 = not reached.
  int count = -1;
  Display show = Display::Nothing;
  std::string message, caption;
};

// Switches the chip window's name and identifier filters on or off (RecordFilterOn).
using RecordFilterSwitch = std::function<void(bool on)>;

// The workbook's columns: CHIPTEXT, MANUF, CHIPID, CHIPSIZE, PAGESIZE, SIGNATURE, ERTIME,
// FREQUENCY; numbers as integers.
constexpr int kExchangeColumns = 8;
const char* ExchangeField(int column);  // 1..8
bool ExchangeNumberColumn(int column);

// Load XLS: reads every used row into a scratch table; only when every row converted do those
// records replace the chip table, and ChipList.dat (at chipListPath, with the date and version
// held) is written. A failure before that changes neither the table nor the file.
ExchangeReport ImportChipTable(ChipDatabase& base, Spreadsheet& sheet, const std::string& workbookPath,
                                const std::string& chipListPath);

// Save XLS: every record of the table (the window's filters set aside) into rows 1..n, all
// eight columns; the rows below are emptied, then the workbook is saved. The current record and
// the filters are as before afterwards.
ExchangeReport ExportChipTable(ChipTable& table, Spreadsheet& sheet, const std::string& workbookPath,
                                const RecordFilterSwitch& recordFilter);

// Save TXT: for each maker, in the locale's order ignoring case (makers differing only in
// case are one, spelt as first met), a line end, "<br /><br />[b]" maker "[/b]<br />", a line
// end, then the names of its chips in the table's order, each followed by ", ". Line ends are
// CR LF; the bytes are the table's. The filters and the current record are restored.
ExchangeReport SaveChipTxt(ChipTable& table, const std::string& path, const RecordFilterSwitch& recordFilter);

}  // namespace fennark
