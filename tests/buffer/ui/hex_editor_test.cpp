/*
 * Drives the hex editor widget with key, mouse and drop events and checks the document behind it
 * as well as the painted result. Bytes, cursor, selection, change marks and undo belong to the
 * document, so tests read them there and can also change them there to see the widget follow.
 * Pixels are taken from a grab of the viewport and located with ByteRect and OffsetRect. ByteRect
 * gives a null rectangle for a byte that is not shown, which tells whether the view has scrolled
 * to it. The fixture starts with a focused editor on an empty document, and tests load their own
 * bytes.
 */
#include "buffer/ui/hex_editor.h"

#include "buffer/buffer_fixture.h"
#include "buffer/buffer_logic.h"
#include "support/qt_app.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fennark {
namespace {

using testing_buffer::FakeHost;

// The colour tests accept ranges because glyph edges blend with the background. Their blue ranges
// do not overlap (below 60 black, 91 to 169 navy, above 230 blue), so a pixel counts for one
// colour at most and a blend in between counts for none.
bool IsNavy(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 90 && qBlue(p) < 170; }
bool IsBlue(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 230; }
bool IsRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool IsBlack(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; }

template <typename Pred>
int CountPixels(const QImage& image, const QRect& r, Pred pred) {
  int n = 0;
  // QRect's bottom() and right() are the last pixels inside, hence <=: a width of 8 from left 0
  // runs x from 0 to 7. A null rectangle gives a count of 0.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += pred(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// Forces full alpha so that the pixel can be compared with qRgb() and QColor::rgb() values, which
// are opaque.
QRgb Pixel(const QImage& image, const QPoint& p) { return image.pixel(p) | 0xFF000000; }
QRgb Rgb(const QColor& c) { return c.rgb(); }

// Typed characters, as the keyboard delivers them.
void Type(QWidget& w, const QString& text) {
  for (QChar ch : text) {
    // The key code is 0, so the widget has to take the character from the event's text. One event
    // is sent per UTF-16 unit; a character outside the basic plane would arrive as two.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(&w, &press);
  }
}

void Mouse(QWidget* target, QEvent::Type type, const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // Follows Qt's convention: buttons() no longer contains the button being released, and a move
  // names no button of its own but reports the left one as held, which makes it a drag.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(p), QPointF(target->mapToGlobal(p)), button, held, mods);
  QApplication::sendEvent(target, &e);
}

class HexEditorTest : public ::testing::Test {
 protected:
  HexDocument doc;  // before the widget: it outlives its observer
  HexEditor editor;

  void SetUp() override {
    editor.SetDocument(&doc);
    editor.resize(640, 400);
    // A fatal failure here keeps the test body from running. The frame colour and the focus tests
    // depend on the window really having the focus.
    ASSERT_TRUE(test::ShowFocused(editor));
  }
  void Load(const std::vector<std::uint8_t>& bytes) { doc.LoadFromStream(bytes.data(), bytes.size()); }
  QImage Render() { return editor.viewport()->grab().toImage(); }
  // ByteRect answers for the current scroll position, so the image must have been grabbed since
  // the last scroll.
  QImage Cell(const QImage& image, std::size_t offset, HexColumn column) {
    return image.copy(editor.ByteRect(offset, column));
  }
  // A copy, so later edits do not alter a result already taken.
  std::vector<std::uint8_t> Bytes() const { return {doc.Data(), doc.Data() + doc.DataSize()}; }
};

TEST_F(HexEditorTest, PaintsBytesOffsetsMarksAndCursor) {
  // Rows 0 and 1 alike; row 2 holds a control byte, a dot and a Windows-1251 letter.
  std::vector<std::uint8_t> bytes(48);
  // The value follows the column: 0x00, 0x11, up to 0xFF in column 15, then again from 0x00 in the
  // next row.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i % 16) * 0x11);
  // The three special bytes sit in even columns (2, 4 and 6), which share one text colour, so a
  // difference between their cells can come only from the glyphs.
  bytes[0x22] = 0x01;
  bytes[0x24] = '.';
  bytes[0x26] = 0xC6;  // Ж
  Load(bytes);
  doc.SetCursorPos(5);
  // Turns the 0x55 at offset 5 into 0x7E. The second digit completes the byte and moves the cursor
  // to 6, so the cursor frame does not cover the edited cell.
  Type(editor, "7E");
  ASSERT_EQ(doc.GetCursorPos(), 6u);

  QImage image = Render();
  const QPalette pal = editor.palette();
  // Reads one pixel inside the corner, where the background shows; the corner pixel itself belongs
  // to the cursor frame. The image is captured by reference, so after a new Render() the lambda
  // reads the new picture.
  auto corner = [&](std::size_t offset, HexColumn column) {
    return Pixel(image, editor.ByteRect(offset, column).topLeft() + QPoint(1, 1));
  };
  // The edited byte: red on pale yellow in both columns.
  EXPECT_EQ(corner(5, HexColumn::Hex), qRgb(0xFF, 0xFF, 0xA8));
  EXPECT_EQ(corner(5, HexColumn::Text), qRgb(0xFF, 0xFF, 0xA8));
  const QRect edited = editor.ByteRect(5, HexColumn::Hex);
  EXPECT_GT(CountPixels(image, edited, IsRed), 0);
  // Offset 5 is in an odd column and would be blue: the red of the mark replaces the column's
  // colour.
  EXPECT_EQ(CountPixels(image, edited, IsBlue) + CountPixels(image, edited, IsNavy), 0);
  // Others on the window colour, even columns navy and odd ones blue.
  EXPECT_EQ(corner(18, HexColumn::Hex), Rgb(pal.color(QPalette::Base)));
  for (HexColumn column : {HexColumn::Hex, HexColumn::Text}) {
    // Offsets 18 and 19 are columns 2 and 3 of row 1, away from both the cursor and the edited
    // byte.
    const QRect even = editor.ByteRect(18, column), odd = editor.ByteRect(19, column);
    EXPECT_GT(CountPixels(image, even, IsNavy), 0);
    EXPECT_EQ(CountPixels(image, even, IsBlue), 0);
    EXPECT_GT(CountPixels(image, odd, IsBlue), 0);
    EXPECT_EQ(CountPixels(image, odd, IsNavy), 0);
  }
  // Each cell shows its own byte: equal bytes look alike, others do not.
  EXPECT_EQ(Cell(image, 0, HexColumn::Hex), Cell(image, 16, HexColumn::Hex));
  // Offsets 16 and 18 are both in even columns, so the colour is the same and the digits 00 and 22
  // make the difference.
  EXPECT_NE(Cell(image, 16, HexColumn::Hex), Cell(image, 18, HexColumn::Hex));
  EXPECT_EQ(Cell(image, 0x22, HexColumn::Text), Cell(image, 0x24, HexColumn::Text));  // control byte as a dot
  EXPECT_NE(Cell(image, 0x26, HexColumn::Text), Cell(image, 0x24, HexColumn::Text));
  // Offsets: black on button face, the cursor's row on button shadow.
  const QRect offset1 = editor.OffsetRect(16), offset2 = editor.OffsetRect(32);
  EXPECT_EQ(Pixel(image, offset1.topLeft() + QPoint(1, 1)), Rgb(pal.color(QPalette::Button)));
  // The cursor is at 6, in row 0, so that row's offset is shaded while the one for 16 is not.
  EXPECT_EQ(Pixel(image, editor.OffsetRect(0).topLeft() + QPoint(1, 1)), Rgb(pal.color(QPalette::Dark)));
  EXPECT_GT(CountPixels(image, offset1, IsBlack), 0);
  EXPECT_NE(image.copy(offset1), image.copy(offset2));
  // The cursor frame: navy with the focus, aqua without, in both columns.
  for (HexColumn column : {HexColumn::Hex, HexColumn::Text})
    EXPECT_EQ(Pixel(image, editor.ByteRect(6, column).topLeft()), qRgb(0, 0, 0x80));
  editor.clearFocus();
  image = Render();
  for (HexColumn column : {HexColumn::Hex, HexColumn::Text})
    EXPECT_EQ(Pixel(image, editor.ByteRect(6, column).topLeft()), qRgb(0, 0xFF, 0xFF));
  // The selection in the highlight colour.
  doc.SetSelection(34, 33);
  // The selection runs backwards and includes both ends, so it covers 33 and 34. Offset 35, right
  // beside its start, must stay on the window colour.
  image = Render();
  EXPECT_EQ(corner(34, HexColumn::Hex), Rgb(pal.color(QPalette::Highlight)));
  EXPECT_EQ(corner(34, HexColumn::Text), Rgb(pal.color(QPalette::Highlight)));
  EXPECT_EQ(corner(35, HexColumn::Hex), Rgb(pal.color(QPalette::Base)));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint ? 1 : 0;
    // Returning false lets the event go on to the widget, which still paints.
    return false;
  }
};

TEST_F(HexEditorTest, FocusChangesRepaintTheCursorFrame) {
  Load(std::vector<std::uint8_t>(0x40, 0));
  // Delivers the paint events left over from showing and loading, so the counter starts from a
  // quiet widget.
  QCoreApplication::processEvents();
  PaintCounter counter;
  // Installed on the viewport because a scroll area draws its contents there.
  editor.viewport()->installEventFilter(&counter);
  editor.clearFocus();
  QCoreApplication::processEvents();
  // Exactly one: the focus change must cause a repaint, but not several.
  EXPECT_EQ(counter.paints, 1);
  editor.setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 2);
}

TEST_F(HexEditorTest, TypingEditsMarksAndUndoes) {
  const std::vector<std::uint8_t> original(64, 0x5A);
  // The bytes start as 0x5A, so a half edit shows: typing 1 gives 0x1A. Undo works by byte, not by
  // digit: 0102F takes three steps, the last for the half byte 0xFA. At offset 63 the cursor
  // cannot advance, so 34 overwrites 12 in a second step. In Windows-1251 the euro sign is 0x88,
  // while the check mark has no code and is dropped.
  struct Case {
    const char* name;
    HexColumn column;
    std::size_t start;
    QString keys;
    std::vector<std::pair<std::size_t, std::uint8_t>> written;
    std::size_t cursor;
    int undoSteps;
  } cases[] = {
      {"two digits make a byte", HexColumn::Hex, 0, "AB", {{0, 0xAB}}, 1, 1},
      {"lower case digits", HexColumn::Hex, 3, "c4", {{3, 0xC4}}, 4, 1},
      {"one digit sets the high half", HexColumn::Hex, 7, "1", {{7, 0x1A}}, 7, 1},
      {"not a digit", HexColumn::Hex, 2, "G z", {}, 2, 0},
      {"digits run on", HexColumn::Hex, 10, "0102F", {{10, 0x01}, {11, 0x02}, {12, 0xFA}}, 12, 3},
      {"last byte keeps the cursor", HexColumn::Hex, 63, "1234", {{63, 0x34}}, 63, 2},
      {"text", HexColumn::Text, 4, "Hi!", {{4, 'H'}, {5, 'i'}, {6, '!'}}, 7, 3},
      {"Windows-1251 letters", HexColumn::Text, 20, QString::fromUtf8("Жё"), {{20, 0xC6}, {21, 0xB8}}, 22, 2},
      {"characters without a byte", HexColumn::Text, 9, QString::fromUtf8("€✓"), {{9, 0x88}}, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(original);
    // The active column outlives a Load, so Tab is pressed only when the previous case left the
    // other column active.
    if ((editor.ActiveColumn() == HexColumn::Hex) != (c.column == HexColumn::Hex))
      QTest::keyClick(&editor, Qt::Key_Tab);
    ASSERT_EQ(editor.ActiveColumn(), c.column);
    doc.SetCursorPos(c.start);
    Type(editor, c.keys);
    std::vector<std::uint8_t> expected = original;
    for (const auto& [pos, value] : c.written) expected[pos] = value;
    EXPECT_EQ(Bytes(), expected);
    // No case writes 0x5A back, so here a byte is marked exactly when its value differs from the
    // original.
    for (std::size_t i = 0; i < original.size(); ++i) EXPECT_EQ(doc.IsChanged(i), expected[i] != original[i]) << i;
    EXPECT_EQ(doc.GetCursorPos(), c.cursor);
    EXPECT_EQ(doc.Modified(), c.undoSteps > 0);
    // Checking CanUndo before each step and again after the loop pins the number of steps: fewer
    // or more would both fail.
    for (int i = 0; i < c.undoSteps; ++i) {
      ASSERT_TRUE(doc.CanUndo());
      QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_EQ(Bytes(), original);
    EXPECT_FALSE(doc.Modified());
    EXPECT_FALSE(doc.IsChanged(c.start));
  }
}

// The widget is a view of the document: whoever changes the document, every widget on it
// follows, and it has followed before the document's own handlers run.
TEST_F(HexEditorTest, WidgetsFollowTheDocumentWhoeverChangesIt) {
  // Declared in the test body, so it is destroyed before the fixture's document.
  HexEditor second;
  second.SetDocument(&doc);
  second.resize(640, 200);
  second.show();
  bool shownWhenTold = false;
  doc.OnSelectionChanged = [&] {
    // Evaluated inside the notification: non-null rectangles mean that both widgets have already
    // scrolled to the new cursor. Each notification overwrites the flag, so it tells of the last
    // one.
    shownWhenTold = !editor.ByteRect(doc.GetCursorPos(), HexColumn::Hex).isNull() &&
                    !second.ByteRect(doc.GetCursorPos(), HexColumn::Hex).isNull();
  };
  Load(std::vector<std::uint8_t>(0x10000, 0x11));
  doc.SetCursorPos(0x8000);
  EXPECT_TRUE(shownWhenTold);
  // The left side is the first offset below the visible rows; being above 0x8000, it shows that
  // the view reaches the cursor's row.
  EXPECT_GT(editor.TopRow() * 16 + static_cast<std::size_t>(editor.VisibleRows()) * 16, 0x8000u);
  EXPECT_GT(second.TopRow(), 0u);

  const std::uint8_t b = 0xA5;
  // Written straight into the document, with no widget involved, so the red digits below can only
  // come from the widgets following it.
  doc.WriteBytes(0x8000, &b, 1);
  for (HexEditor* view : {&editor, &second}) {
    const QImage cell = view->viewport()->grab().toImage().copy(view->ByteRect(0x8000, HexColumn::Hex));
    EXPECT_GT(CountPixels(cell, cell.rect(), IsRed), 0);  // the changed mark
  }
  // The second widget's typing reaches the document, and the first shows it.
  second.setFocus();
  // Both widgets share the document's cursor, still at 0x8000. The two digits therefore land there
  // and move it to 0x8001 in the first widget too.
  Type(second, "3C");
  EXPECT_EQ(doc.Data()[0x8000], 0x3C);
  EXPECT_EQ(doc.GetCursorPos(), 0x8001u);
  EXPECT_FALSE(editor.ByteRect(0x8001, HexColumn::Hex).isNull());
}

TEST_F(HexEditorTest, ADocumentThatGoesFirstLeavesTheWidgetShowingNone) {
  // Held by pointer so that it can be destroyed while the widget still shows it.
  auto gone = std::make_unique<HexDocument>();
  const std::vector<std::uint8_t> bytes(0x400, 0x77);
  gone->LoadFromStream(bytes.data(), bytes.size());
  editor.SetDocument(gone.get());
  EXPECT_EQ(editor.Document().DataSize(), 0x400u);
  gone.reset();
  // After the document's destruction the widget answers with an empty one, so callers can go on
  // using Document() without a test for null.
  EXPECT_EQ(editor.Document().DataSize(), 0u);
  EXPECT_EQ(editor.verticalScrollBar()->maximum(), 0);
  Type(editor, "12");  // nothing to type into
  EXPECT_EQ(editor.Document().DataSize(), 0u);
  // Painting must also work with no bytes at all.
  Render();
  // Back on the fixture's document, which the widget had left.
  editor.SetDocument(&doc);
  Load(bytes);
  // Equal data pointers show that the widget refers to the fixture's document itself and not to a
  // copy.
  EXPECT_EQ(editor.Document().Data(), doc.Data());
}

TEST_F(HexEditorTest, EditsReachTheProgramLogic) {
  BufferState state;
  FakeHost host;
  LogModel log;
  BufferLogic logic(state, doc, host, log);
  host.chip.ChipSize = 0x100;
  logic.HexEditorUpdate(state.DumpBuffer.data(), 0x100, false, false);
  doc.SetCursorPos(0x42);
  // Moving the cursor in the document is enough for the logic to update the text; no call to the
  // logic is made.
  EXPECT_EQ(state.OffsetText, "0x42");
  Type(editor, "00");
  EXPECT_EQ(state.BufferModified, 1);
  EXPECT_EQ(state.OffsetText, "0x43");
  QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
  // Undoing the one edit makes the document unmodified again, and the logic's flag follows it back
  // to 0.
  EXPECT_EQ(state.BufferModified, 0);
  // The view's edits stay in the view until the write commands copy it.
  EXPECT_EQ(state.DumpBuffer[0x42], 0xFF);
  // Undo restored the byte at 0x42 but left the cursor at 0x43, so these digits go into 0x43.
  Type(editor, "12");
  logic.CopyViewToBuffer();
  EXPECT_EQ(state.DumpBuffer[0x43], 0x12);
}

TEST_F(HexEditorTest, KeysMoveTheCursorAndSelect) {
  Load(std::vector<std::uint8_t>(0x1000, 0));
  // A page in bytes. It depends on the font and the window height, so the expected positions are
  // computed from it instead of being fixed.
  const std::size_t page = static_cast<std::size_t>(editor.VisibleRows()) * 16;
  // With one visible row, PageDown and Down would be the same move and the cases could not tell
  // them apart.
  ASSERT_GT(page, 16u);
  // Up, Down and the page keys keep the column. With a page of 0x100, PageDown from 0xF03 would
  // reach 0x1003, past the end, so it stops in the last row at 0xFF3. A plain Down already in the
  // last row does not move. Selections include both ends: 0x21 up to 0x11 is 0x11 bytes.
  struct Case {
    std::size_t start;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::size_t cursor;
    std::size_t selCount;  // with the selection from start to cursor
  } cases[] = {
      {0x21, Qt::Key_Right, Qt::NoModifier, 0x22, 0},
      {0xFFF, Qt::Key_Right, Qt::NoModifier, 0xFFF, 0},
      {0x21, Qt::Key_Left, Qt::NoModifier, 0x20, 0},
      {0, Qt::Key_Left, Qt::NoModifier, 0, 0},
      {0x21, Qt::Key_Up, Qt::NoModifier, 0x11, 0},
      {0x05, Qt::Key_Up, Qt::NoModifier, 0x05, 0},
      {0x21, Qt::Key_Down, Qt::NoModifier, 0x31, 0},
      {0xFF5, Qt::Key_Down, Qt::NoModifier, 0xFF5, 0},
      {0x2A, Qt::Key_Home, Qt::NoModifier, 0x20, 0},
      {0x2A, Qt::Key_End, Qt::NoModifier, 0x2F, 0},
      {0x2A, Qt::Key_Home, Qt::ControlModifier, 0, 0},
      {0x2A, Qt::Key_End, Qt::ControlModifier, 0xFFF, 0},
      {0x21, Qt::Key_PageDown, Qt::NoModifier, 0x21 + page, 0},
      {0xFF3 - page + 16, Qt::Key_PageDown, Qt::NoModifier, 0xFF3, 0},  // to the last row
      {0x21 + page, Qt::Key_PageUp, Qt::NoModifier, 0x21, 0},
      {0x23, Qt::Key_PageUp, Qt::NoModifier, 0x03, 0},
      {0x21, Qt::Key_Right, Qt::ShiftModifier, 0x22, 2},
      {0x21, Qt::Key_Up, Qt::ShiftModifier, 0x11, 0x11},
      {0x21, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, 0xFFF, 0xFFF - 0x21 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " key " << c.key);
    // Also drops the selection of the previous case, so a shifted key anchors at c.start.
    doc.SetCursorPos(c.start);
    QTest::keyClick(&editor, c.key, c.mods);
    EXPECT_EQ(doc.GetCursorPos(), c.cursor);
    EXPECT_EQ(doc.SelCount(), c.selCount);
    if (c.selCount) {
      EXPECT_EQ(doc.SelStart(), c.start);
    }
    EXPECT_FALSE(editor.ByteRect(c.cursor, HexColumn::Hex).isNull()) << "cursor scrolled into view";
  }

  // Shift extends from the first anchor; a plain move drops the selection.
  doc.SetCursorPos(0x40);
  // Three steps reach 0x43 and Down adds 16, giving 0x53; from 0x40 that is 0x14 bytes with both
  // ends. The plain Left afterwards starts from the cursor at 0x53, not from the anchor.
  for (int i = 0; i < 3; ++i) QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&editor, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(doc.SelStart(), 0x40u);
  EXPECT_EQ(doc.SelEnd(), 0x53u);
  EXPECT_EQ(doc.SelCount(), 0x14u);
  QTest::keyClick(&editor, Qt::Key_Left);
  EXPECT_EQ(doc.SelCount(), 0u);
  EXPECT_EQ(doc.GetCursorPos(), 0x52u);

  // Tab and Shift+Tab switch the column that takes typing; the focus stays.
  QTest::keyClick(&editor, Qt::Key_Tab);
  EXPECT_EQ(editor.ActiveColumn(), HexColumn::Text);
  // Qt reports Shift+Tab as Key_Backtab. The editor has to take both keys itself, or they would
  // move the focus to another widget.
  QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(editor.ActiveColumn(), HexColumn::Hex);
  EXPECT_TRUE(editor.hasFocus());
}

TEST_F(HexEditorTest, MouseClicksAndDragsSelect) {
  Load(std::vector<std::uint8_t>(0x200, 0));
  QWidget* vp = editor.viewport();
  auto at = [&](std::size_t offset, HexColumn column) { return editor.ByteRect(offset, column).center(); };

  Mouse(vp, QEvent::MouseButtonPress, at(0x23, HexColumn::Hex));
  Mouse(vp, QEvent::MouseButtonRelease, at(0x23, HexColumn::Hex));
  EXPECT_EQ(doc.GetCursorPos(), 0x23u);
  // A click without a move selects nothing, although a selection with equal ends elsewhere counts
  // as one byte.
  EXPECT_EQ(doc.SelCount(), 0u);
  EXPECT_EQ(editor.ActiveColumn(), HexColumn::Hex);

  Mouse(vp, QEvent::MouseButtonPress, at(0x45, HexColumn::Text));
  Mouse(vp, QEvent::MouseButtonRelease, at(0x45, HexColumn::Text));
  EXPECT_EQ(doc.GetCursorPos(), 0x45u);
  EXPECT_EQ(editor.ActiveColumn(), HexColumn::Text);

  // Drag backwards over two rows in the hex column.
  Mouse(vp, QEvent::MouseButtonPress, at(0x45, HexColumn::Hex));
  // The press fixes the start at 0x45 and the moves shift only the end, so the start lies above
  // the end: 0x45 - 0x23 + 1 = 0x23 bytes.
  Mouse(vp, QEvent::MouseMove, at(0x34, HexColumn::Hex));
  Mouse(vp, QEvent::MouseMove, at(0x23, HexColumn::Hex));
  Mouse(vp, QEvent::MouseButtonRelease, at(0x23, HexColumn::Hex));
  EXPECT_EQ(doc.SelStart(), 0x45u);
  EXPECT_EQ(doc.SelEnd(), 0x23u);
  EXPECT_EQ(doc.SelCount(), 0x23u);

  // Shift+click extends the selection from its start.
  Mouse(vp, QEvent::MouseButtonPress, at(0x50, HexColumn::Hex), Qt::ShiftModifier);
  // The new end replaces 0x23 while the start stays at 0x45, turning the backward selection into a
  // forward one of 12 bytes.
  Mouse(vp, QEvent::MouseButtonRelease, at(0x50, HexColumn::Hex), Qt::ShiftModifier);
  EXPECT_EQ(doc.SelStart(), 0x45u);
  EXPECT_EQ(doc.SelEnd(), 0x50u);

  // A click on the ruler or the offsets changes nothing.
  Mouse(vp, QEvent::MouseButtonPress, QPoint(at(0x03, HexColumn::Hex).x(), 2));
  Mouse(vp, QEvent::MouseButtonPress, editor.OffsetRect(0x30).center());
  EXPECT_EQ(doc.SelEnd(), 0x50u);
  EXPECT_EQ(doc.SelCount(), 12u);
}

TEST_F(HexEditorTest, LoadingClearsMarksUndoAndScroll) {
  Load(std::vector<std::uint8_t>(0x4000, 0x11));
  doc.SetCursorPos(5);
  Type(editor, "22");
  QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
  // These two checks prove that there is a scroll position and a mark to clear; without them the
  // expectations after the second load could pass for nothing.
  ASSERT_GT(editor.TopRow(), 0u);
  ASSERT_TRUE(doc.IsChanged(5));

  Load(std::vector<std::uint8_t>(0x40, 0x33));
  EXPECT_EQ(editor.TopRow(), 0u);
  // 0x40 bytes make four rows, which fit into the window, so no scroll range remains.
  EXPECT_EQ(editor.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(doc.GetCursorPos(), 0u);
  EXPECT_FALSE(doc.IsChanged(5));
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Modified());
  const QImage image = Render();
  EXPECT_EQ(Pixel(image, editor.ByteRect(5, HexColumn::Hex).topLeft() + QPoint(1, 1)),
            Rgb(editor.palette().color(QPalette::Base)));
  // 0x40 is one past the last byte and has no cell, even though there is room below.
  EXPECT_TRUE(editor.ByteRect(0x40, HexColumn::Hex).isNull());
}

TEST_F(HexEditorTest, LargeImageScrollsByRows) {
  constexpr std::size_t kSize = 0x2000000 + 3;  // 32 MiB and the register bytes of the BRG form
  std::vector<std::uint8_t> image(kSize, 0xFF);
  image[kSize - 3] = 0x42;  // the first byte of the last row
  Load(image);
  // Rounded up, as the three extra bytes need a row of their own: 0x2000003 bytes make 0x200001
  // rows.
  const std::size_t rows = (kSize + 15) / 16;
  QScrollBar* bar = editor.verticalScrollBar();
  // The bar counts rows, not bytes, and its maximum is the top row at which the last row is still
  // visible.
  EXPECT_EQ(static_cast<std::size_t>(bar->maximum()), rows - static_cast<std::size_t>(editor.VisibleRows()));

  QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(doc.GetCursorPos(), kSize - 1);
  EXPECT_EQ(bar->value(), bar->maximum());
  const QImage shot = Render();
  // The offsets are column 0 of the last three rows, so colour and column agree and the value
  // decides: 0x42 against 0xFF. The cursor, in column 2 of the last row, does not touch them.
  EXPECT_NE(Cell(shot, kSize - 3, HexColumn::Hex), Cell(shot, kSize - 19, HexColumn::Hex));
  EXPECT_EQ(Cell(shot, kSize - 19, HexColumn::Hex), Cell(shot, kSize - 35, HexColumn::Hex));
  EXPECT_EQ(doc.OffsetText(kSize - 1), "0x2000002");

  QTest::keyClick(&editor, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(doc.GetCursorPos(), 0u);
}

TEST_F(HexEditorTest, DropHandsOverTheFirstLocalFile) {
  std::vector<std::string> dropped;
  editor.OnDropFile = [&](const std::string& path) { dropped.push_back(path); };
  auto drop = [&](const QList<QUrl>& urls) {
    // The events hold a pointer to the data, so it must live until both have been delivered.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = editor.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    // Sent even when the enter event was refused, so the final list also shows that the early and
    // the remote drops handed nothing over.
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &dropEvent);
    return enter.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl::fromLocalFile("/tmp/dumps/early.bin")})) << "no drops until the owner takes them";
  editor.AcceptFileDrops(true);
  EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/dumps/first.bin"), QUrl::fromLocalFile("/tmp/second.bin")}));
  EXPECT_FALSE(drop({QUrl("https://example.org/remote.bin")}));
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/dumps/first.bin"});
}

}  // namespace
}  // namespace fennark
