#pragma once
// The hex view of the main window: shows and edits a HexDocument that the window logic holds,
// 16 bytes a row, with an offset column, a ruler, the hex columns and the text column
// (Windows-1251). Only the visible rows are painted, and the scroll bar counts rows, so a
// 32 MiB image costs no more to show than a small one.
//
// The widget observes the document as a Qt view does its model: whoever changes the document
// (the logic, a test, the widget's own typing), the widget follows (scroll range, cursor kept
// visible, repaint) before the document's own change handlers run.

#include "buffer/hex_document.h"

#include <QAbstractScrollArea>
#include <QStaticText>

#include <array>
#include <functional>
#include <string>

namespace fennark {

enum class HexColumn { Hex, Text };

class HexEditor : public QAbstractScrollArea, private HexDocumentObserver {
  Q_OBJECT

 public:
  static constexpr int BytesPerRow = 16;

  explicit HexEditor(QWidget* parent = nullptr);
  ~HexEditor() override;

  // The document shown; nullptr shows none. The document may go first: the widget then shows
  // none.
  void SetDocument(HexDocument* document);
  HexDocument& Document() { return *doc_; }
  const HexDocument& Document() const { return *doc_; }

  // The first row shown (the scroll bar's value), the rows that fit wholly, the column that
  // takes typing.
  std::size_t TopRow() const;
  int VisibleRows() const;
  HexColumn ActiveColumn() const { return column_; }
  // Where a byte is drawn in the viewport, in either column; empty when its row is not shown.
  QRect ByteRect(std::size_t offset, HexColumn column) const;
  // The offset cell of the row that holds offset; empty when that row is not shown.
  QRect OffsetRect(std::size_t offset) const;

  QSize sizeHint() const override;

  // The path of the first local file dropped on the view, while the view takes drops (not
  // until its owner says so).
  std::function<void(const std::string& path)> OnDropFile;
  void AcceptFileDrops(bool on);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void DocumentChanged() override;
  void DocumentSelectionChanged() override;
  void DocumentRepaint() override;
  void DocumentGone() override;
  // Row height, character width and the columns' places, from the font and the data size.
  void UpdateMetrics();
  void UpdateScrollRange();
  void EnsureVisible(std::size_t offset);
  std::size_t RowCount() const;
  // The byte and column under a viewport point (rows above or below the view are clamped to
  // the first or last one shown); false when there are no bytes or the point is in no column.
  // With keepColumn the point counts in the active column, as a drag does.
  bool HitTest(const QPoint& p, bool keepColumn, std::size_t* offset, HexColumn* column) const;
  // Moves the cursor (or, with extend, the selection's end) to pos.
  void MoveTo(std::size_t pos, bool extend);
  void TypeHexDigit(int digit);
  void TypeCharacter(QChar ch);

  HexDocument none_;  // shown while no document is set
  HexDocument* doc_ = &none_;
  HexColumn column_ = HexColumn::Hex;
  // The high half of the cursor byte was the last edit: the next digit is its low half and
  // joins its undo step.
  bool lowNibble_ = false;
  bool typing_ = false;  // the widget's own edit is under way: the half-typed byte stays
  bool dragging_ = false;
  std::size_t dragAnchor_ = 0;

  // Layout in pixels, from the font.
  int charWidth_ = 8;
  int rowHeight_ = 16;
  int textTop_ = 1;  // from a row's top to its text's top
  int offsetWidth_ = 0;  // offset column, from the widest offset of the data
  int hexLeft_ = 0;
  int textLeft_ = 0;
  int totalWidth_ = 0;
  QFont preparedFont_;  // the font the texts below are laid out in
  std::array<QStaticText, 256> hexTexts_;
  std::array<QStaticText, 256> charTexts_;
};

}  // namespace fennark
