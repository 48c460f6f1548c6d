#pragma once
// The compare view under the hex view: a four-column grid of the differences and its close
// button. The grid keeps no rows of its own: it asks the cell-text function for the cells it
// paints, so a compare with millions of differences costs what one screen costs.

#include <QAbstractScrollArea>

#include <array>
#include <functional>
#include <string>

class QPushButton;

namespace fennark {

class CompareGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr std::array<int, 4> ColWidths = {46, 108, 175, 175};
  static constexpr int RowHeight = 20;

  explicit CompareGrid(QWidget* parent = nullptr);

  // The text of cell (column, row); row 0 is the header (BufferLogic::CompareGridCellText).
  void SetCellText(std::function<std::string(int column, int row)> cellText);
  // Rows of the grid, the header included (at least 1).
  void SetRowCount(int rows);
  int RowCount() const { return rows_; }
  // The selected cell (never in the header row).
  int Row() const { return row_; }
  int Col() const { return col_; }
  // Selects a cell as a click on it does: OnSelectCell is raised for a row of data.
  void SelectCell(int column, int row);

  int TopRow() const;  // the first data row shown
  // Where a cell is drawn in the viewport; empty when it is not shown.
  QRect CellRect(int column, int row) const;

  QSize sizeHint() const override;

  // A data row was selected (by click or key): the view shows that difference.
  std::function<void(int row)> OnSelectCell;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  int VisibleRows() const;  // data rows that fit wholly under the header
  void UpdateScrollRange();
  void EnsureVisible(int row);
  int ColLeft(int column) const;

  std::function<std::string(int, int)> cellText_;
  int rows_ = 1;
  int row_ = 1;
  int col_ = 0;
};

// The panel that holds the grid and its close button `BitBtn`.
class ComparePanel : public QWidget {
  Q_OBJECT

 public:
  explicit ComparePanel(QWidget* parent = nullptr);

  CompareGrid* Grid() const { return grid_; }
  QPushButton* BitBtn() const { return bitBtn_; }

  // The close button was clicked (BufferLogic::BitBtnClick).
  std::function<void()> OnBitBtnClick;

 private:
  CompareGrid* grid_;
  QPushButton* bitBtn_;
};

}  // namespace fennark
