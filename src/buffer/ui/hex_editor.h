#pragma once
// The hex view of the main window: paints and edits the HexDocument it owns, 16 bytes a row,
// with an offset column, a ruler, the hex columns and the text column (Windows-1251).
// Only the visible rows are painted, and the scroll bar counts rows, so a 32 MiB image
// costs no more to show than a small one.
//
// The widget is the program logic's HexView: every call goes to the document, and the
// document's OnChange and OnSelectionChanged come out as this view's, after the widget has
// followed them (scroll range, cursor kept visible, repaint).

#include "buffer/hex_document.h"

#include <QAbstractScrollArea>
#include <QStaticText>

#include <array>
#include <functional>
#include <string>

namespace fennark {

enum class HexColumn { Hex, Text };

class HexEditor : public QAbstractScrollArea, public HexView {
  Q_OBJECT

 public:
  static constexpr int BytesPerRow = 16;

  explicit HexEditor(QWidget* parent = nullptr);

  // HexView, answered by the document.
  void LoadFromStream(const std::uint8_t* data, std::size_t size) override;
  std::size_t DataSize() const override { return doc_.DataSize(); }
  const std::uint8_t* Data() const override { return doc_.Data(); }
  void ReadBuffer(std::uint8_t* dest, std::size_t offset, std::size_t count) const override {
    doc_.ReadBuffer(dest, offset, count);
  }
  bool SaveToFile(const std::string& path, std::string* error) override;
  const std::string& FileName() const override { return doc_.FileName(); }
  bool Modified() const override { return doc_.Modified(); }
  bool CanUndo() const override { return doc_.CanUndo(); }
  void Undo() override;
  std::size_t GetCursorPos() const override { return doc_.GetCursorPos(); }
  std::size_t SelStart() const override { return doc_.SelStart(); }
  std::size_t SelEnd() const override { return doc_.SelEnd(); }
  std::size_t SelCount() const override { return doc_.SelCount(); }
  void SetSelection(std::size_t start, std::size_t end) override { doc_.SetSelection(start, end); }
  void SetCursorPos(std::size_t pos) override { doc_.SetCursorPos(pos); }
  std::string OffsetText(std::size_t pos) const override { return doc_.OffsetText(pos); }
  std::int64_t Find(const std::uint8_t* pattern, std::size_t size, std::size_t from,
                    std::size_t last) const override {
    return doc_.Find(pattern, size, from, last);
  }
  void Repaint() override;

  bool IsChanged(std::size_t offset) const { return doc_.IsChanged(offset); }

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

  // The path of the first local file dropped on the view.
  std::function<void(const std::string& path)> OnDropFile;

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
  void DocumentChanged();
  void DocumentSelectionChanged();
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

  HexDocument doc_;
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
