/*
 * Tests the compare grid inside its panel, wired to the real buffer logic and a hex view, with
 * only the host faked. SetUp compares two images that differ at three bytes; the logic reports the
 * count to CompareHost, which sizes the grid, and the grid then asks the logic for each cell text
 * as it paints. Selecting a row goes back through the logic to the document that the view shows.
 * Drawing is checked pixel by pixel against a cell painted by the test itself.
 */
#include "buffer/ui/compare_grid.h"

#include "buffer/buffer_fixture.h"
#include "buffer/buffer_logic.h"
#include "buffer/ui/hex_editor.h"
#include "support/qt_app.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace fennark {
namespace {

// The window's side of the compare view: the grid gets one row per difference under the header.
class CompareHost : public testing_buffer::FakeHost {
 public:
  // Set at the start of SetUp, before the logic can report a comparison, because UpdateCompareGrid
  // dereferences it.
  CompareGrid* grid = nullptr;
  void UpdateCompareGrid(int n) override {
    FakeHost::UpdateCompareGrid(n);
    grid->SetRowCount(n + 1);
  }
};

// Sends a press with no release, so selection has to happen on the press. sendEvent delivers at
// once, and the result can be checked as soon as this returns.
void Click(QWidget* target, const QPoint& p) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(target->mapToGlobal(p)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

class CompareGridTest : public ::testing::Test {
 protected:
  BufferState state;
  HexDocument doc;
  HexEditor view;
  CompareHost host;
  LogModel log;
  // Holds references to the members above, so they must be declared before it. The panel comes
  // later and is destroyed first, while the logic its callbacks use still exists.
  BufferLogic logic{state, doc, host, log};
  ComparePanel panel;
  CompareGrid& grid = *panel.Grid();

  void SetUp() override {
    host.grid = &grid;
    grid.SetCellText([this](int c, int r) { return logic.CompareGridCellText(c, r); });
    grid.OnSelectCell = [this](int r) { logic.CompareGridSelectCell(r); };
    panel.OnBitBtnClick = [this] { logic.BitBtnClick(); };
    view.SetDocument(&doc);
    view.resize(600, 300);
    view.show();
    panel.resize(600, 200);
    panel.show();
    // The view holds the erased image; the chip differs at three bytes.
    host.chip.ChipSize = 0x800;
    logic.HexEditorUpdate(state.DumpBuffer.data(), 0x800, false, false);
    // Changed only after the first update has put the erased image in the view. The two
    // neighbouring bytes must still give two rows, and 0x400 lies far enough down to need
    // scrolling.
    state.DumpBuffer[0x10] = 0x00;
    state.DumpBuffer[0x11] = 0x5A;
    state.DumpBuffer[0x400] = 0xA5;
    logic.HexEditorUpdate(state.DumpBuffer.data(), 0x800, true, false);
  }

  // Grabs the viewport rather than the whole widget, so that CellRect coordinates fit the picture.
  QImage Render() { return grid.viewport()->grab().toImage(); }
  // The cell as the grid must draw it: the text navy and centred on the background.
  QImage Expected(const QImage& shot, int column, int row, const QString& text, const QColor& back) {
    const QRect cell = grid.CellRect(column, row);
    // Takes the format of the shot, since images of different formats do not compare equal.
    QImage image(cell.size(), shot.format());
    image.fill(back);
    QPainter p(&image);
    p.setFont(grid.font());
    p.setPen(QColor(0, 0, 0x80));
    const QFontMetrics fm(grid.font());
    // drawText takes the baseline, hence the added ascent. The halves are integer divisions, and a
    // grid that rounds otherwise is a pixel off and fails.
    p.drawText((cell.width() - fm.horizontalAdvance(text)) / 2, (cell.height() - fm.height()) / 2 + fm.ascent(),
               text);
    return image;
  }
};

TEST_F(CompareGridTest, ShowsTheDifferencesInRowColours) {
  ASSERT_FALSE(host.events.empty());
  ASSERT_EQ(host.events.back(), "UpdateCompareGrid 3");
  ASSERT_EQ(grid.RowCount(), 4);
  const int widths[] = {46, 108, 175, 175};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(grid.CellRect(c, 1).width(), widths[c]);
    EXPECT_EQ(grid.CellRect(c, 1).height(), 20);
  }

  const QImage shot = Render();
  const QPalette pal = grid.palette();
  const QColor infoBk = pal.color(QPalette::ToolTipBase), white(0xFF, 0xFF, 0xFF);
  const QColor base = pal.color(QPalette::Base), face = pal.color(QPalette::Button);
  struct Cell {
    int column, row;
    const char* text;
    QColor back;
  } cells[] = {
      {0, 0, "", face},           {1, 0, "Address", face},   {2, 0, "Buffer data", face},
      {3, 0, "Device data", face}, {0, 1, "1", base},          {1, 1, "0x00000010", white},
      {2, 1, "0xFF", white},      {3, 1, "0x00", white},     {0, 2, "2", base},
      {1, 2, "0x00000011", infoBk}, {2, 2, "0xFF", infoBk},  {3, 2, "0x5A", infoBk},
      {0, 3, "3", base},          {1, 3, "0x00000400", white}, {3, 3, "0xA5", white},
  };
  // Column 0 and the header have backgrounds of their own; in the other columns odd rows are white
  // and even rows use the tooltip colour.
  for (const Cell& c : cells) {
    SCOPED_TRACE(::testing::Message() << "cell " << c.column << "," << c.row);
    EXPECT_EQ(shot.copy(grid.CellRect(c.column, c.row)), Expected(shot, c.column, c.row, c.text, c.back));
  }

  // The header follows the language.
  host.lang = 0;
  // Only the host's language changed, so the header text has to be fetched again on each paint.
  const QImage russian = Render();
  EXPECT_EQ(russian.copy(grid.CellRect(1, 0)), Expected(russian, 1, 0, "Адрес", face));
}

TEST_F(CompareGridTest, SelectingARowSelectsItsByteInTheView) {
  Click(grid.viewport(), grid.CellRect(1, 2).center());
  EXPECT_EQ(grid.Row(), 2);
  EXPECT_EQ(doc.SelStart(), 0x11u);
  EXPECT_EQ(doc.SelEnd(), 0x11u);
  EXPECT_EQ(doc.SelCount(), 1u);

  // The third difference lies far below the rows shown: the view scrolls to it.
  ASSERT_TRUE(view.ByteRect(0x400, HexColumn::Hex).isNull());
  // Keys go to the grid itself while clicks go to its viewport, as in any Qt scroll area.
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(doc.SelStart(), 0x400u);
  EXPECT_EQ(doc.SelCount(), 1u);
  EXPECT_FALSE(view.ByteRect(0x400, HexColumn::Hex).isNull());

  // No row past the last, and the header row is not selectable.
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.Row(), 3);
  Click(grid.viewport(), grid.CellRect(1, 0).center());
  EXPECT_EQ(grid.Row(), 3);
  QTest::keyClick(&grid, Qt::Key_Home);
  EXPECT_EQ(doc.SelStart(), 0x10u);
}

TEST_F(CompareGridTest, CloseButtonEmptiesTheList) {
  QTest::mouseClick(panel.BitBtn(), Qt::LeftButton);
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back(), "HideCompareView");
  EXPECT_TRUE(state.CompareBuffer.empty());
  // A grid left with its rows shows nothing for them.
  const QImage shot = Render();
  // The row count is still 4 although the differences are gone, so the cell text for a row without
  // a difference must come back empty.
  EXPECT_EQ(shot.copy(grid.CellRect(1, 1)), Expected(shot, 1, 1, "", QColor(0xFF, 0xFF, 0xFF)));
}

TEST_F(CompareGridTest, MillionsOfRowsAreReadOnlyWhereShown) {
  constexpr int kRows = 3000001;
  std::set<int> asked;
  std::vector<int> selected;
  grid.SetCellText([&](int, int row) {
    asked.insert(row);
    return std::to_string(row);
  });
  grid.OnSelectCell = [&](int row) { selected.push_back(row); };
  grid.SetRowCount(kRows);
  QTest::keyClick(&grid, Qt::Key_End);
  // Exactly one call: setting the row count selects nothing, and the jump to the end does not pass
  // through the rows between.
  EXPECT_EQ(selected, std::vector<int>{kRows - 1});
  EXPECT_EQ(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
  EXPECT_EQ(grid.TopRow() + grid.verticalScrollBar()->pageStep() - 1, kRows - 1);
  Render();
  EXPECT_TRUE(asked.count(0));
  EXPECT_TRUE(asked.count(kRows - 1));
  EXPECT_FALSE(asked.count(1));
  // Allows one page of rows plus two, for the header and one further row at the edge.
  EXPECT_LE(asked.size(), static_cast<std::size_t>(grid.verticalScrollBar()->pageStep() + 2));
}

}  // namespace
}  // namespace fennark
