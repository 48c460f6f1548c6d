/*
 * Draws a scrolling table whose cell texts come from a callback at paint time, and wraps it in a
 * panel with a close button. Row 0 is a fixed header, data rows run from 1 to rows_ - 1, and a
 * scroll bar value of v puts data row v + 1 at the top. Keys and clicks both end in SelectCell,
 * which clamps the target, scrolls it into view, repaints and then raises OnSelectCell. The scroll
 * range depends on the row count and the viewport height, so a change of either recomputes it.
 */
#include "buffer/ui/compare_grid.h"

#include "base/ui/widget_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace fennark {
namespace {

constexpr int kLine = 1;  // grid line width
constexpr int kPitch = CompareGrid::RowHeight + kLine;

}  // namespace

CompareGrid::CompareGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("CompareGrid"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollRange();
}

void CompareGrid::SetCellText(std::function<std::string(int, int)> cellText) {
  cellText_ = std::move(cellText);
  viewport()->update();
}

void CompareGrid::SetRowCount(int rows) {
  rows_ = std::max(1, rows);
  // With the header alone row_ rests at 1, a row that does not exist, so SelectCell and the
  // painting of the focus mark test rows_ first. OnSelectCell is not raised here, even when the
  // clamp moves the selection.
  row_ = std::clamp(row_, 1, std::max(1, rows_ - 1));
  UpdateScrollRange();
  viewport()->update();
}

int CompareGrid::TopRow() const { return 1 + verticalScrollBar()->value(); }

// The header takes one pitch of 21 pixels: a viewport 147 high gives (147 - 21) / 21 = 6 rows. The
// minimum of 1 keeps the page keys moving in a very low view.
int CompareGrid::VisibleRows() const { return std::max(1, (viewport()->height() - kPitch) / kPitch); }

// Takes 0 to 4: ColLeft(2) is 46 + 108 + 2 = 156, and ColLeft(4) is the full width with its lines,
// 508.
int CompareGrid::ColLeft(int column) const {
  return std::accumulate(ColWidths.begin(), ColWidths.begin() + column, 0) + column * kLine;
}

void CompareGrid::UpdateScrollRange() {
  const int dataRows = rows_ - 1;
  QScrollBar* bar = verticalScrollBar();
  // With 10 data rows and 6 visible the range is 0 to 4, so the last position shows rows 5 to 10.
  bar->setRange(0, std::max(0, dataRows - VisibleRows()));
  bar->setPageStep(VisibleRows());
  bar->setSingleStep(1);
}

// Scrolls by the least that shows the row: with rows 1 to 6 in view, row 7 sets the value to 1,
// which shows rows 2 to 7.
void CompareGrid::EnsureVisible(int row) {
  const int top = TopRow();
  if (row < top)
    verticalScrollBar()->setValue(row - 1);
  else if (row >= top + VisibleRows())
    verticalScrollBar()->setValue(row - VisibleRows());
}

QRect CompareGrid::CellRect(int column, int row) const {
  if (column < 0 || column >= static_cast<int>(ColWidths.size()) || row < 0 || row >= rows_) return {};
  int y = 0;
  if (row > 0) {
    const int top = TopRow();
    if (row < top) return {};
    y = kPitch * (1 + row - top);
    // A row cut off by the lower edge still gets its full rectangle, so it is painted too.
    if (y >= viewport()->height()) return {};
  }
  return QRect(ColLeft(column), y, ColWidths[static_cast<std::size_t>(column)], RowHeight);
}

QSize CompareGrid::sizeHint() const {
  const int frame = 2 * frameWidth();
  return QSize(ColLeft(4) + frame + verticalScrollBar()->sizeHint().width(), kPitch * 6 + frame);
}

void CompareGrid::SelectCell(int column, int row) {
  if (rows_ < 2) return;
  row_ = std::clamp(row, 1, rows_ - 1);
  col_ = std::clamp(column, 0, static_cast<int>(ColWidths.size()) - 1);
  EnsureVisible(row_);
  viewport()->update();
  // Raised last, when Row() and the scroll position are already the new ones, and also when the
  // clamp leaves the same cell selected, as with Up on row 1.
  if (OnSelectCell) OnSelectCell(row_);
}

void CompareGrid::keyPressEvent(QKeyEvent* e) {
  const int page = VisibleRows();
  switch (e->key()) {
    case Qt::Key_Up:
      SelectCell(col_, row_ - 1);
      return;
    case Qt::Key_Down:
      SelectCell(col_, row_ + 1);
      return;
    case Qt::Key_PageUp:
      SelectCell(col_, row_ - page);
      return;
    case Qt::Key_PageDown:
      SelectCell(col_, row_ + page);
      return;
    case Qt::Key_Home:
      SelectCell(col_, 1);
      return;
    case Qt::Key_End:
      SelectCell(col_, rows_ - 1);
      return;
    case Qt::Key_Left:
      SelectCell(col_ - 1, row_);
      return;
    case Qt::Key_Right:
      SelectCell(col_ + 1, row_);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(e);
  }
}

void CompareGrid::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  for (int c = 0; c < static_cast<int>(ColWidths.size()); ++c) {
    // The line to the right of a column counts as part of it: x = 46 is still column 0, since
    // ColLeft(1) is 47.
    if (p.x() < ColLeft(c) || p.x() >= ColLeft(c + 1)) continue;
    if (p.y() < kPitch) return;  // the header row takes no selection
    const int row = TopRow() + (p.y() - kPitch) / kPitch;
    if (row < rows_) SelectCell(c, row);
    return;
  }
}

void CompareGrid::focusInEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void CompareGrid::focusOutEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void CompareGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollRange();
}

void CompareGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  const int width = ColLeft(4);
  const int height = viewport()->height();
  p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  p.fillRect(0, 0, width, RowHeight, pal.color(QPalette::Button));  // the fixed row

  const QFontMetrics fm(font());
  p.setPen(ToQColor(clNavy));
  auto drawCell = [&](int c, int r, const QRect& cell) {
    // The header and column 0 keep the background painted above; the other cells alternate by row
    // number.
    if (r >= 1 && c >= 1) p.fillRect(cell, r % 2 == 0 ? pal.color(QPalette::ToolTipBase) : ToQColor(clWhite));
    if (!cellText_) return;
    const QString text = QString::fromStdString(cellText_(c, r));
    if (text.isEmpty()) return;
    const int x = cell.left() + (cell.width() - fm.horizontalAdvance(text)) / 2;
    const int y = cell.top() + (cell.height() - fm.height()) / 2;
    p.drawText(x, y + fm.ascent(), text);
  };
  for (int c = 0; c < 4; ++c) drawCell(c, 0, CellRect(c, 0));
  int bottom = RowHeight;  // below the last row shown
  for (int r = TopRow(); r < rows_; ++r) {
    const QRect first = CellRect(0, r);
    if (first.isNull()) break;
    for (int c = 0; c < 4; ++c) drawCell(c, r, CellRect(c, r));
    // QRect::bottom() is the last pixel inside the cell, so this is where the row's lower line
    // goes: 41 for the first data row, which starts at 21 and is 20 high.
    bottom = first.bottom() + 1;
  }

  const QColor line = pal.color(QPalette::Mid);
  for (int c = 1; c <= 4; ++c) p.fillRect(ColLeft(c) - kLine, 0, kLine, std::min(height, bottom + kLine), line);
  for (int y = RowHeight; y <= bottom; y += kPitch) p.fillRect(0, y, width, kLine, line);

  if (hasFocus() && rows_ > 1) {
    const QRect cell = CellRect(col_, row_);
    if (!cell.isNull()) {
      p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
      // drawRect with a one-pixel pen covers a pixel more than the rectangle's width and height,
      // so taking off 1 and 2 leaves a one-pixel margin on all four sides.
      p.drawRect(cell.adjusted(1, 1, -2, -2));
    }
  }
}

ComparePanel::ComparePanel(QWidget* parent)
    : QWidget(parent), grid_(new CompareGrid(this)), bitBtn_(new QPushButton(this)) {
  setObjectName(QStringLiteral("ComparePanel"));
  setMinimumHeight(50);
  // The grid keeps the width of its sizeHint; the stretch at the end of the layout takes the rest
  // of the panel.
  grid_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  bitBtn_->setObjectName(QStringLiteral("BitBtn"));
  bitBtn_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  bitBtn_->setFixedSize(24, 24);
  connect(bitBtn_, &QPushButton::clicked, this, [this] {
    if (OnBitBtnClick) OnBitBtnClick();
  });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(bitBtn_);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
  layout->addStretch();
}

}  // namespace fennark
