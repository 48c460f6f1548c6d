/*
 * Shows a document's bytes as an offset column, a hexadecimal column and a text column, and turns
 * keys, mouse and typing into calls on that document. The document holds the data, the cursor, the
 * selection and the undo steps; the view keeps the scroll position, the column that takes typing
 * and whether half a byte has been typed. Edits and cursor moves go to the document, whose
 * observer calls (DocumentChanged, DocumentSelectionChanged and the others) bring the view up to
 * date. UpdateMetrics derives the geometry from the font and the data size, and painting, ByteRect
 * and HitTest all read the same values, so they must change together.
 */
#include "buffer/ui/hex_editor.h"

#include "base/ui/path_text.h"
#include "base/ui/widget_style.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace fennark {
namespace {

constexpr TColor kChangedBackground = 0xA8FFFF;  // pale yellow

// The text column: printable ASCII and the printable Windows-1251 letters and signs as they
// are, every other byte (controls, the unassigned 0x98) as a dot.
const std::array<QChar, 256>& TextChars() {
  // Built once, on first use, and then shared by painting and typing.
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> t;
    QStringDecoder decoder("windows-1251");
    for (int b = 0; b < 256; ++b) {
      QChar ch = QLatin1Char('.');
      if (b >= 0x20 && b < 0x7F) {
        ch = QChar(b);
      } else if (b >= 0x80 && decoder.isValid()) {
        const char c = static_cast<char>(b);
        const QString s = decoder.decode(QByteArrayView(&c, 1));
        // Unassigned, control and other unprintable results keep the dot set above.
        if (s.size() == 1 && s[0] != QChar::ReplacementCharacter && s[0].isPrint()) ch = s[0];
      }
      t[static_cast<std::size_t>(b)] = ch;
    }
    return t;
  }();
  return table;
}

// The byte a typed character stands for in the text column, -1 when it has none.
int ByteOfChar(QChar ch) {
  // ASCII is settled before the table is searched: the dot also fills the unprintable entries
  // above 0x7F, and a typed '.' must give 0x2E and not the first of those.
  if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F) return ch.unicode();
  const auto& chars = TextChars();
  for (int b = 0x80; b < 0x100; ++b)
    if (chars[static_cast<std::size_t>(b)] == ch) return b;
  return -1;
}

int HexDigit(QChar ch) {
  const char16_t c = ch.unicode();
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsTypingKey(const QKeyEvent* e) {
  // Shift is left out of the test because capitals and many signs need it.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = e->text();
  return text.size() == 1 && text[0].isPrint();
}

void DrawFrame(QPainter& p, const QRect& r, const QColor& color, int width) {
  p.fillRect(r.x(), r.y(), r.width(), width, color);
  // QRect::bottom() and right() name the last pixel inside, hence the + 1: a cell 16 high at y =
  // 32 has bottom 47, and a frame 2 wide starts its lower edge at 46.
  p.fillRect(r.x(), r.bottom() + 1 - width, r.width(), width, color);
  p.fillRect(r.x(), r.y(), width, r.height(), color);
  p.fillRect(r.right() + 1 - width, r.y(), width, r.height(), color);
}

// The path of the first dropped item when that is a local file, else empty.
QString DroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return {};
  const QUrl url = mime->urls().first();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

HexEditor::HexEditor(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("HexEditor"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  QFont font = CourierNewFont();
  font.setPixelSize(12);
  setFont(font);

  UpdateMetrics();
}

// Takes the view off the document's observer list, so that the document does not call a view that
// no longer exists.
HexEditor::~HexEditor() { SetDocument(nullptr); }

// A null document selects the view's own none_, so doc_ can be used without a null test; none_
// itself is not observed. The old document is left before doc_ changes, and the metrics come
// before the scrolling because setValue is limited to the range they set.
void HexEditor::SetDocument(HexDocument* document) {
  if (doc_ != &none_) doc_->RemoveObserver(this);
  doc_ = document ? document : &none_;
  if (doc_ != &none_) doc_->AddObserver(this);
  lowNibble_ = false;
  dragging_ = false;
  UpdateMetrics();
  verticalScrollBar()->setValue(0);
  EnsureVisible(doc_->GetCursorPos());
  viewport()->update();
}

// Unlike SetDocument, this does not call the departing document, not even to stop observing it; it
// just lets go of the pointer.
void HexEditor::DocumentGone() {
  doc_ = &none_;
  lowNibble_ = false;
  dragging_ = false;
  UpdateMetrics();
  viewport()->update();
}

void HexEditor::DocumentRepaint() { viewport()->update(); }

void HexEditor::DocumentChanged() {
  // A change from elsewhere, such as an undo, ends a half-typed byte, so the next digit is a high
  // one again. TypeHexDigit sets typing_ around its own writes to keep the state through these
  // calls.
  if (!typing_) lowNibble_ = false;
  UpdateMetrics();
  viewport()->update();
}

void HexEditor::DocumentSelectionChanged() {
  if (!typing_) lowNibble_ = false;
  EnsureVisible(doc_->GetCursorPos());
  viewport()->update();
}

// Rounds up: a single byte past a full row adds a row, and an empty document has none.
std::size_t HexEditor::RowCount() const { return (doc_->DataSize() + BytesPerRow - 1) / BytesPerRow; }

std::size_t HexEditor::TopRow() const { return static_cast<std::size_t>(verticalScrollBar()->value()); }

// Counts whole rows below the ruler and can be 0 in a very low view, which is why the callers that
// page or scroll raise it to 1.
int HexEditor::VisibleRows() const { return std::max(0, (viewport()->height() - rowHeight_) / rowHeight_); }

void HexEditor::UpdateMetrics() {
  const QFontMetrics fm(font());
  charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
  rowHeight_ = fm.height() + 2;
  textTop_ = (rowHeight_ - fm.height()) / 2;
  const std::size_t lastRow = RowCount() ? (RowCount() - 1) * BytesPerRow : 0;
  // The column is sized by the offset text of the last row plus one character, so a change of the
  // data size can move the columns to its right.
  offsetWidth_ = static_cast<int>(doc_->OffsetText(lastRow).size() + 1) * charWidth_;
  hexLeft_ = offsetWidth_ + charWidth_ / 2;
  // A byte takes three characters in the hexadecimal column: two digits with half a character of
  // space on either side.
  textLeft_ = hexLeft_ + BytesPerRow * 3 * charWidth_ + charWidth_;
  totalWidth_ = textLeft_ + BytesPerRow * charWidth_ + charWidth_ / 2;
  // This method runs on each document change, so the 512 texts are laid out again only when the
  // font differs from the one they were prepared for.
  if (preparedFont_ != font()) {
    preparedFont_ = font();
    static const char digits[] = "0123456789ABCDEF";
    const auto& chars = TextChars();
    for (int b = 0; b < 256; ++b) {
      QStaticText& hex = hexTexts_[static_cast<std::size_t>(b)];
      hex.setTextFormat(Qt::PlainText);
      // The high half comes first: 0x4F gives digits[4] and digits[15], "4F". The pair has no
      // terminating zero, so its length is passed along.
      const char pair[2] = {digits[b >> 4], digits[b & 15]};
      hex.setText(QString::fromLatin1(pair, 2));
      hex.prepare(QTransform(), font());
      QStaticText& ch = charTexts_[static_cast<std::size_t>(b)];
      ch.setTextFormat(Qt::PlainText);
      ch.setText(QString(chars[static_cast<std::size_t>(b)]));
      ch.prepare(QTransform(), font());
    }
  }
  UpdateScrollRange();
}

void HexEditor::UpdateScrollRange() {
  const std::size_t rows = RowCount();
  const auto visible = static_cast<std::size_t>(std::max(1, VisibleRows()));
  QScrollBar* bar = verticalScrollBar();
  // The scroll bar counts rows, and its highest value puts the last row at the bottom of the view,
  // not at the top.
  bar->setRange(0, static_cast<int>(rows > visible ? rows - visible : 0));
  bar->setPageStep(static_cast<int>(visible));
  bar->setSingleStep(1);
}

// Scrolls no further than needed: with 10 rows visible from row 0, a byte in row 12 sets the value
// to 12 - 10 + 1 = 3, which shows rows 3 to 12.
void HexEditor::EnsureVisible(std::size_t offset) {
  const std::size_t row = offset / BytesPerRow;
  const std::size_t top = TopRow();
  const auto visible = static_cast<std::size_t>(std::max(1, VisibleRows()));
  if (row < top)
    verticalScrollBar()->setValue(static_cast<int>(row));
  else if (row >= top + visible)
    verticalScrollBar()->setValue(static_cast<int>(row - visible + 1));
}

QRect HexEditor::ByteRect(std::size_t offset, HexColumn column) const {
  if (offset >= doc_->DataSize()) return {};
  const std::size_t row = offset / BytesPerRow;
  const std::size_t top = TopRow();
  // With a viewport 100 high and rows of 16 this gives 99 / 16 = 6 rows, the sixth starting at 96
  // and cut off, where VisibleRows gives 5. At a height of 96 it gives 5, since a sixth row would
  // start just outside.
  const auto shown = static_cast<std::size_t>((viewport()->height() - 1) / rowHeight_);  // partial rows too
  if (row < top || row >= top + shown) return {};
  const int y = rowHeight_ * (1 + static_cast<int>(row - top));
  const int c = static_cast<int>(offset % BytesPerRow);
  if (column == HexColumn::Hex) return QRect(hexLeft_ + c * 3 * charWidth_, y, 3 * charWidth_, rowHeight_);
  return QRect(textLeft_ + c * charWidth_, y, charWidth_, rowHeight_);
}

QRect HexEditor::OffsetRect(std::size_t offset) const {
  // Goes through the byte's own cell, so it is empty in the same cases: past the data or scrolled
  // out of view.
  const QRect cell = ByteRect(offset, HexColumn::Hex);
  return cell.isNull() ? QRect() : QRect(0, cell.y(), offsetWidth_, rowHeight_);
}

QSize HexEditor::sizeHint() const {
  const int frame = 2 * frameWidth();
  // Room for the ruler and 20 rows.
  return QSize(totalWidth_ + frame + verticalScrollBar()->sizeHint().width(), rowHeight_ * 21 + frame);
}

// Finds the byte under a point. A press passes keepColumn false and misses on the ruler and
// outside both columns. A drag passes true: the column stays the one it began in, and a point
// outside is moved to the nearest cell, so it fails just for an empty document.
bool HexEditor::HitTest(const QPoint& p, bool keepColumn, std::size_t* offset, HexColumn* column) const {
  const std::size_t size = doc_->DataSize();
  if (size == 0) return false;
  const int hexRight = hexLeft_ + BytesPerRow * 3 * charWidth_;
  const int textRight = textLeft_ + BytesPerRow * charWidth_;
  HexColumn col = column_;
  if (!keepColumn) {
    if (p.y() < rowHeight_) return false;  // the ruler
    if (p.x() >= hexLeft_ && p.x() < hexRight)
      col = HexColumn::Hex;
    else if (p.x() >= textLeft_ && p.x() < textRight)
      col = HexColumn::Text;
    else
      return false;
  }
  const int cell = col == HexColumn::Hex ? (p.x() - hexLeft_) / (3 * charWidth_) : (p.x() - textLeft_) / charWidth_;
  const std::size_t top = TopRow();
  // RowCount() - 1 cannot wrap below zero here, as an empty document has already returned.
  const std::size_t lastShown =
      std::min(RowCount() - 1, top + static_cast<std::size_t>(std::max(1, VisibleRows())) - 1);
  // A point above the rows counts as the top row and one below them as lastShown. The offset is
  // then limited to size - 1, so the blank part of a short last row gives the last byte.
  const std::size_t row =
      p.y() < rowHeight_ ? top : std::min(lastShown, top + static_cast<std::size_t>((p.y() - rowHeight_) / rowHeight_));
  *offset = std::min(size - 1, row * BytesPerRow + static_cast<std::size_t>(std::clamp(cell, 0, BytesPerRow - 1)));
  *column = col;
  return true;
}

void HexEditor::MoveTo(std::size_t pos, bool extend) {
  if (extend) {
    // Extending keeps the start of an existing selection and moves its other end; without one the
    // selection starts at the cursor. The start can therefore lie after pos, and painting puts the
    // two ends in order.
    const std::size_t anchor = doc_->SelCount() ? doc_->SelStart() : doc_->GetCursorPos();
    doc_->SetSelection(anchor, pos);
  } else {
    doc_->SetCursorPos(pos);
  }
}

// Writes a byte in two key presses, high half first. With 0x3C in place, A writes 0xAC at once and
// sets lowNibble_; a following 5 makes 0xA5 and moves the cursor on. Overwrites alone are
// possible: at the end of the data nothing is typed.
void HexEditor::TypeHexDigit(int digit) {
  const std::size_t pos = doc_->GetCursorPos();
  if (pos >= doc_->DataSize()) return;
  const std::uint8_t old = doc_->Data()[pos];
  // Must stay set until the last document call below, or the observer calls would clear lowNibble_
  // between the two digits.
  typing_ = true;
  if (!lowNibble_) {
    const auto b = static_cast<std::uint8_t>((digit << 4) | (old & 0x0F));
    doc_->WriteBytes(pos, &b, 1);
    lowNibble_ = true;
    if (doc_->SelCount()) doc_->SetCursorPos(pos);
  } else {
    // The two halves of a byte are one undo step: the high half's step is taken back and
    // the whole byte written over what was there before it.
    const auto b = static_cast<std::uint8_t>((old & 0xF0) | digit);
    // The whole byte has to be computed before this line, because Undo puts back the value from
    // before the first digit: 0x3C again in the example, with the typed high half surviving just
    // in b.
    doc_->Undo();
    doc_->WriteBytes(pos, &b, 1);
    lowNibble_ = false;
    // On the last byte the cursor stays where it is.
    doc_->SetCursorPos(std::min(pos + 1, doc_->DataSize() - 1));
  }
  typing_ = false;
}

void HexEditor::TypeCharacter(QChar ch) {
  const int b = ByteOfChar(ch);
  const std::size_t pos = doc_->GetCursorPos();
  // A character that Windows-1251 lacks is ignored and the cursor does not move.
  if (b < 0 || pos >= doc_->DataSize()) return;
  const auto byte = static_cast<std::uint8_t>(b);
  doc_->WriteBytes(pos, &byte, 1);
  doc_->SetCursorPos(std::min(pos + 1, doc_->DataSize() - 1));
}

bool HexEditor::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // Undo and typing belong to the view while it has the focus, not to the window's actions.
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::Undo) || IsTypingKey(k)) {
      // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, which then
      // reaches keyPressEvent, instead of triggering a shortcut.
      e->accept();
      return true;
    }
  } else if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Tab is taken here because QWidget::event would use it to move the focus before keyPressEvent
    // saw it. With Ctrl or Alt it goes on to the base class.
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      column_ = column_ == HexColumn::Hex ? HexColumn::Text : HexColumn::Hex;
      lowNibble_ = false;
      viewport()->update();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void HexEditor::keyPressEvent(QKeyEvent* e) {
  // Tested before the size, so undo also reaches a document that is empty at the moment.
  if (e->matches(QKeySequence::Undo)) {
    doc_->Undo();
    return;
  }
  const std::size_t size = doc_->DataSize();
  if (size == 0) {
    QAbstractScrollArea::keyPressEvent(e);
    return;
  }
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const std::size_t cur = doc_->GetCursorPos();
  const std::size_t last = size - 1;
  const std::size_t rowStart = cur - cur % BytesPerRow;
  const auto pageRows = static_cast<std::size_t>(std::max(1, VisibleRows()));
  const std::size_t page = pageRows * BytesPerRow;
  QScrollBar* bar = verticalScrollBar();
  switch (e->key()) {
    case Qt::Key_Left:
      MoveTo(cur ? cur - 1 : 0, shift);
      return;
    case Qt::Key_Right:
      MoveTo(std::min(cur + 1, last), shift);
      return;
    case Qt::Key_Up:
      // In the first row the cursor stays put instead of jumping to offset 0.
      MoveTo(cur >= BytesPerRow ? cur - BytesPerRow : cur, shift);
      return;
    case Qt::Key_Down:
      // Stays put as well when the byte below would lie past the end, even if a shorter last row
      // exists.
      MoveTo(cur + BytesPerRow <= last ? cur + BytesPerRow : cur, shift);
      return;
    case Qt::Key_PageUp:
      // The page scrolls with the cursor, which keeps its place on the screen.
      bar->setValue(bar->value() - static_cast<int>(pageRows));
      // With less than a page above, the cursor goes to the first row and keeps its column.
      MoveTo(cur >= page ? cur - page : cur % BytesPerRow, shift);
      return;
    case Qt::Key_PageDown:
      bar->setValue(bar->value() + static_cast<int>(pageRows));
      // With less than a page below, it goes down as many whole rows as the data allows, keeping
      // its column: two and a half rows before the last byte it moves two.
      MoveTo(cur + page <= last ? cur + page : cur + (last - cur) / BytesPerRow * BytesPerRow, shift);
      return;
    case Qt::Key_Home:
      MoveTo(ctrl ? 0 : rowStart, shift);
      return;
    case Qt::Key_End:
      // The last row may be short, so its end is limited to the last byte.
      MoveTo(ctrl ? last : std::min(rowStart + BytesPerRow - 1, last), shift);
      return;
    default:
      break;
  }
  if (IsTypingKey(e)) {
    const QChar ch = e->text()[0];
    if (column_ == HexColumn::Hex) {
      // A printable character that is no hexadecimal digit is swallowed here; it changes nothing
      // and is not passed to the base class.
      if (const int digit = HexDigit(ch); digit >= 0) TypeHexDigit(digit);
    } else {
      TypeCharacter(ch);
    }
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void HexEditor::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  std::size_t pos;
  HexColumn col;
  if (!HitTest(e->position().toPoint(), false, &pos, &col)) return;
  column_ = col;
  const bool extend = e->modifiers() & Qt::ShiftModifier;
  // The same anchor that MoveTo picks, taken before MoveTo changes the cursor and the selection; a
  // drag after a Shift click then goes on from the same start.
  dragAnchor_ = !extend ? pos : doc_->SelCount() ? doc_->SelStart() : doc_->GetCursorPos();
  dragging_ = true;
  MoveTo(pos, extend);
}

void HexEditor::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint p = e->position().toPoint();
  // Dragging above or below the rows scrolls a row at a time.
  QScrollBar* bar = verticalScrollBar();
  // The scrolling comes before HitTest, which reads the new top row, so the selection grows with
  // the rows that come into view. It advances on mouse moves, not on a timer.
  if (p.y() < rowHeight_)
    bar->setValue(bar->value() - 1);
  else if (p.y() >= viewport()->height())
    bar->setValue(bar->value() + 1);
  std::size_t pos;
  HexColumn col;
  if (!HitTest(p, true, &pos, &col)) return;
  // Until the pointer reaches another byte a press stays a plain cursor move and selects nothing.
  // Once a selection exists, coming back to the first byte still updates it.
  if (pos != doc_->GetCursorPos() || doc_->SelCount()) doc_->SetSelection(dragAnchor_, pos);
}

void HexEditor::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragging_ = false;
  QAbstractScrollArea::mouseReleaseEvent(e);
}

void HexEditor::focusInEvent(QFocusEvent* e) {
  // The colour of the cursor frame depends on the focus, so gaining or losing it needs a repaint.
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void HexEditor::focusOutEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void HexEditor::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) UpdateMetrics();
  QAbstractScrollArea::changeEvent(e);
}

void HexEditor::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The range comes first: EnsureVisible sets a scroll value, and one beyond the old range would
  // be cut short.
  UpdateScrollRange();
  EnsureVisible(doc_->GetCursorPos());
}

// In a scroll area the viewport is the widget that takes drops; its drag and drop events arrive at
// the handlers below.
void HexEditor::AcceptFileDrops(bool on) { viewport()->setAcceptDrops(on); }

void HexEditor::dragEnterEvent(QDragEnterEvent* e) {
  // An event that is not accepted tells the source that the item cannot be dropped here.
  if (!DroppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void HexEditor::dragMoveEvent(QDragMoveEvent* e) {
  if (!DroppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void HexEditor::dropEvent(QDropEvent* e) {
  const QString path = DroppedFile(e->mimeData());
  if (path.isEmpty()) return;
  e->acceptProposedAction();
  if (OnDropFile) OnDropFile(PathBytes(path));
}

// Paints in layers: backgrounds and ruler, then the rows from the top one down, and last the
// cursor frame, which would be covered if the cells came after it.
void HexEditor::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  const int width = viewport()->width();
  const int height = viewport()->height();
  const int cw = charWidth_;
  const QColor face = pal.color(QPalette::Button);
  p.fillRect(0, 0, width, height, pal.color(QPalette::Base));

  // Ruler and offset column: black on button face.
  const QPen black(ToQColor(clBlack));
  p.fillRect(0, 0, width, rowHeight_, face);
  p.fillRect(0, rowHeight_, offsetWidth_, height - rowHeight_, face);
  p.setPen(black);
  for (int c = 0; c < BytesPerRow; ++c) {
    // charTexts_ is indexed by byte value, so column 10 finds its text under 'A'.
    const QStaticText& digit = charTexts_[static_cast<std::size_t>(c < 10 ? '0' + c : 'A' + c - 10)];
    // One character in, the single digit is centred over a pair that starts half a character in.
    p.drawStaticText(hexLeft_ + c * 3 * cw + cw, textTop_, digit);
    p.drawStaticText(textLeft_ + c * cw, textTop_, digit);
  }

  const std::size_t size = doc_->DataSize();
  if (size == 0) return;
  const std::uint8_t* data = doc_->Data();
  const std::size_t cursor = doc_->GetCursorPos();
  const bool hasSelection = doc_->SelCount() > 0;
  // A selection made backwards has its start after its end. Both ends belong to it, as the <=
  // below shows.
  const std::size_t selFirst = std::min(doc_->SelStart(), doc_->SelEnd());
  const std::size_t selLast = std::max(doc_->SelStart(), doc_->SelEnd());
  const QPen evenPen(ToQColor(clNavy)), oddPen(ToQColor(clBlue)), changedPen(ToQColor(clRed));
  const QPen selectedPen(pal.color(QPalette::HighlightedText));
  const QPen currentOffsetPen(pal.color(QPalette::Light));
  const QColor changedBack = ToQColor(kChangedBackground);
  const QColor selectedBack = pal.color(QPalette::Highlight);
  const QFontMetrics fm(font());

  const std::size_t rows = RowCount();
  int y = rowHeight_;
  // Runs while a row starts inside the viewport, so the last one may be cut off.
  for (std::size_t row = TopRow(); row < rows && y < height; ++row, y += rowHeight_) {
    const std::size_t first = row * BytesPerRow;
    if (cursor / BytesPerRow == row) {
      p.fillRect(0, y, offsetWidth_, rowHeight_, pal.color(QPalette::Dark));
      p.setPen(currentOffsetPen);
    } else {
      p.setPen(black);
    }
    p.drawText(cw / 2, y + textTop_ + fm.ascent(), QString::fromStdString(doc_->OffsetText(first)));
    const std::size_t end = std::min(size, first + BytesPerRow);
    for (std::size_t pos = first; pos < end; ++pos) {
      const int c = static_cast<int>(pos - first);
      const int hexX = hexLeft_ + c * 3 * cw;
      const int textX = textLeft_ + c * cw;
      // Neighbouring bytes alternate between two blues. A selected byte takes the selection
      // colours even when it has changed, as that test comes first.
      const QPen* pen = c % 2 ? &oddPen : &evenPen;
      if (hasSelection && pos >= selFirst && pos <= selLast) {
        p.fillRect(hexX, y, 3 * cw, rowHeight_, selectedBack);
        p.fillRect(textX, y, cw, rowHeight_, selectedBack);
        pen = &selectedPen;
      } else if (doc_->IsChanged(pos)) {
        p.fillRect(hexX, y, 3 * cw, rowHeight_, changedBack);
        p.fillRect(textX, y, cw, rowHeight_, changedBack);
        pen = &changedPen;
      }
      p.setPen(*pen);
      p.drawStaticText(hexX + cw / 2, y + textTop_, hexTexts_[data[pos]]);
      p.drawStaticText(textX, y + textTop_, charTexts_[data[pos]]);
    }
  }

  // The cursor: a heavy frame in the column that takes typing, a thin one in the other.
  const QColor frame = ToQColor(hasFocus() ? clNavy : clAqua);
  const HexColumn other = column_ == HexColumn::Hex ? HexColumn::Text : HexColumn::Hex;
  // Empty when the cursor's row is scrolled out of view, and then no frame is drawn in either
  // column.
  const QRect active = ByteRect(cursor, column_);
  if (!active.isNull()) {
    DrawFrame(p, active, frame, 2);
    DrawFrame(p, ByteRect(cursor, other), frame, 1);
    // The digit that the next key replaces, once the high one has been typed.
    if (column_ == HexColumn::Hex && lowNibble_)
      p.fillRect(active.x() + cw / 2 + cw, active.bottom() - 3, cw, 2, frame);
  }
}

}  // namespace fennark
