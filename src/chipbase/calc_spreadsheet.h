#pragma once
// The workbook through LibreOffice Calc: a headless soffice of the program's own, started by
// Open and ended by Close, driven over UNO by a small Python bridge (Debian python3-uno) that
// the program carries. Cells are fetched in blocks and writes gathered until the next call
// that needs them, so a whole chip table costs a few round trips, not one per cell.

#include "chipbase/spreadsheet.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QJsonObject;

namespace fennark {

class CalcSpreadsheet : public Spreadsheet {
 public:
  // The Python interpreters tried in turn for the bridge; the first that can import UNO serves.
  explicit CalcSpreadsheet(std::vector<std::string> pythons = {"/usr/bin/python3", "python3"});
  ~CalcSpreadsheet() override;

  OpenResult Open(const std::string& path) override;
  int UsedRowCount() override;
  CellValue Cell(int row, int column) override;
  void SetCellText(int row, int column, const std::string& text) override;
  void SetCellNumber(int row, int column, double value) override;
  void ClearRowsFrom(int row) override;
  void Save() override;
  void Close() override;
  std::string ErrorText() const override { return error_; }

 private:
  class Bridge;
  static constexpr int kBlockRows = 256, kBlockColumns = 16;

  QJsonObject Call(const QJsonObject& request);
  void Flush();
  void CheckPosition(int row, int column) const;

  std::vector<std::string> pythons_;
  std::unique_ptr<Bridge> bridge_;
  std::string error_;
  std::map<std::pair<int, int>, std::vector<CellValue>> blocks_;  // (row block, column block)
  std::map<std::pair<int, int>, CellValue> pending_;               // (row, column)
};

}  // namespace fennark
