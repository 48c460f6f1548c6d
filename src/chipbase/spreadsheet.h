#pragma once
// A spreadsheet workbook as the chip table exchange uses it: opened by path, its first
// worksheet, the used row count, cells read as text or as an integer and written as text or a
// number, rows cleared, saved, closed. Rows and columns count from 1. Texts are UTF-8.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace fennark {

// A call the spreadsheet could not carry out, or a cell value that cannot be converted.
class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CellValue {
  enum class Kind { Empty, Number, Text, Error };
  Kind kind = Kind::Empty;
  double number = 0;
  std::string text;
};

// An empty cell reads "", a number in decimal with up to 15 digits ("1048576", "0.5"). An error value
// raises SpreadsheetError.
std::string CellAsText(const CellValue& cell);
// An empty cell reads 0; a number or a text holding a number is rounded half to even. A value
// outside 32 bits, a text that is no number or an error value raises SpreadsheetError.
std::int32_t CellAsInteger(const CellValue& cell);

class Spreadsheet {
 public:
  enum class OpenResult { Opened, NoProgram, NoWorkbook };

  virtual ~Spreadsheet() = default;

  // Starts the spreadsheet program (NoProgram when it cannot) and opens the workbook at path
  // with its first worksheet (NoWorkbook when the file is missing or no workbook). Why, in
  // ErrorText().
  virtual OpenResult Open(const std::string& path) = 0;
  // Rows from 1 to the last one that holds a value; 0 for an empty worksheet.
  virtual int UsedRowCount() = 0;
  virtual CellValue Cell(int row, int column) = 0;
  // The cell holds exactly this text (a text that looks like a number stays a text).
  virtual void SetCellText(int row, int column, const std::string& text) = 0;
  virtual void SetCellNumber(int row, int column, double value) = 0;
  // Empties every cell of the rows from row on.
  virtual void ClearRowsFrom(int row) = 0;
  // Writes the workbook back to its file; a failure leaves the file as it was.
  virtual void Save() = 0;
  // Closes the workbook without saving and ends the spreadsheet program.
  virtual void Close() = 0;
  virtual std::string ErrorText() const = 0;

  std::string CellText(int row, int column) { return CellAsText(Cell(row, column)); }
  std::int32_t CellInteger(int row, int column) { return CellAsInteger(Cell(row, column)); }
};

}  // namespace fennark
