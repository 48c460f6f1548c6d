// The chip window on the offscreen platform, over a small chip table, with a recording host in
// place of the main window.

#include "chipbase/ui/chip_form.h"

#include "base/ui/widget_style.h"
#include "chipbase/chip_record.h"
#include "chipbase/ui/chip_table_model.h"
#include "support/qt_app.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennark {
namespace {

class RecordingHost : public TChFormHost {
 public:
  explicit RecordingHost(ChipDatabase& base) : base_(base) {}
  int InterfaceLang() const override { return language; }
  TChFormPlace ShowPlace() override { return place; }
  void StorePlace(int top, int left) override { stored.emplace_back(top, left); }
  void ChooseChip(bool windowActive) override {
    choices.push_back({base_.ClientDataSet.FieldByName("CHIPTEXT").AsString(), windowActive});
  }
  void ShowException(const std::string& text) override { ADD_FAILURE() << text; }
  ChipEditorFiles EditorFiles() const override { return editorFiles; }

  struct Choice {
    std::string name;
    bool windowActive;
  };
  int language = 1;
  // Top comes first, then left, so this place puts the window at x 40, y 30.
  TChFormPlace place{30, 40, "W25Q64FV"};
  ChipEditorFiles editorFiles;
  std::vector<std::pair<int, int>> stored;  // top, left
  std::vector<Choice> choices;

 private:
  ChipDatabase& base_;
};

class ChipFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChipTable& table = base.ClientDataSet;
    table.CreateDataSet(TChipRecord::FieldDefs());
    const TChipRecord chips[] = {
        {"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 768, 3},
        {"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1},
        {"W25Q128FV", "ID_SPI1", "WINBOND", "ef4018", 16777216, 256, 768, 3},
        {"AT25C08", "ID_SPI2", "ATMEL", "", 1024, 16, 0, 1},
        {"24C01", "ID_24C01", "COMMON", "", 128, 8, 0, 1},
        {"MX25L1606E", "ID_SPI1", "MXIC ", "C22015", 2097152, 256, 0, 1},
    };
    for (const TChipRecord& chip : chips) chip.AppendTo(table);
    // As the start leaves it: ordered by name, no sorted column.
    table.SetIndexFieldNames("CHIPTEXT");
    table.SetOnFilterRecord([this](ChipTable& t, bool& accept) {
      if (form) form->Form().ClientDataSetFilterRecord(t, accept);
    });
  }
  void TearDown() override { form.reset(); }

  // A new window, shown as the active one.
  void Open() {
    // An existing form is kept, so a test can prepare its own window and then call this to show
    // it.
    if (!form) form = std::make_unique<TChForm>(base, host);
    form->show();
    form->activateWindow();
    // The tests depend on keyboard focus, which needs an active window. A failed ASSERT here
    // leaves this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  // A window opened as the automatic selection opens it: the window before has filtered the
  // table by the identifier.
  void OpenFilteredById(const std::string& id) {
    // The form has to exist before the filter is switched on, since the filter callback does its
    // work through it. The mode and text are set before SetFiltered for the same reason: they are
    // read while the rows are tested.
    form = std::make_unique<TChForm>(base, host);
    base.IdFilterMode = 1;
    base.IdFilterText = id;
    base.ClientDataSet.SetFiltered(true);
    Open();
  }

  // Reads the first column from the model, so the result is what the window lists after filtering
  // and sorting, not the contents of the table.
  std::vector<std::string> Rows() const {
    std::vector<std::string> names;
    for (int r = 0; r < form->Model->rowCount(); ++r)
      names.push_back(form->Model->index(r, 0).data().toString().toStdString());
    return names;
  }
  // Gives an empty string when the grid has no current row.
  std::string CurrentName() const {
    const QModelIndex current = form->DBGrid->currentIndex();
    return current.isValid() ? form->Model->index(current.row(), 0).data().toString().toStdString() : "";
  }
  void ClickTitle(int column) {
    QHeaderView* header = form->DBGrid->horizontalHeader();
    // Ten pixels into the section keeps the click off its edge, where a header takes the mouse for
    // resizing.
    const QPoint p(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  }
  // One notch is 120 units, and a positive angle turns the wheel up, towards the first row. The
  // event goes straight to the viewport, whichever widget has the focus.
  void Wheel(int angle) {
    QWidget* viewport = form->DBGrid->viewport();
    const QPointF at(20, 20);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }

  ChipDatabase base;
  RecordingHost host{base};
  std::unique_ptr<TChForm> form;
};

// The names of the chips in SetUp in text order; a chip added there has to be added here too.
const std::vector<std::string> kAllByName = {"24C01", "24C02", "AT25C08", "MX25L1606E", "W25Q128FV", "W25Q64FV"};

TEST_F(ChipFormTest, OpensNarrowAtItsPlaceOnTheStoredChipWithTheWholeTableAndTheFocusInTheNameBox) {
  base.ClientDataSet.SetFiltered(true);  // left on by an earlier window
  Open();
  EXPECT_EQ(form->width(), 380);
  EXPECT_EQ(form->geometry().topLeft(), QPoint(40, 30));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Device selection"));
  EXPECT_EQ(form->SBChoose->text(), QStringLiteral("Choose"));
  EXPECT_TRUE(form->Edit1->hasFocus());
  // Opening switches off the filter an earlier window left on, so all six chips are listed.
  EXPECT_FALSE(base.ClientDataSet.Filtered());
  EXPECT_EQ(Rows(), kAllByName);
  EXPECT_EQ(CurrentName(), "W25Q64FV");
  const char* titles[] = {"Device", "Manufacturer", "Capacity", "Chip ID"};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(form->Model->headerData(c, Qt::Horizontal).toString().toStdString(), titles[c]);
    EXPECT_EQ(form->DBGrid->columnWidth(c), ChipColumns[c].width);
  }
  EXPECT_FALSE(form->SpeedButton2->isVisible());
}

TEST_F(ChipFormTest, RussianCaptionsAndTitlesForLanguageZero) {
  host.language = 0;
  Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Выбор микросхемы"));
  EXPECT_EQ(form->SBChoose->text(), QStringLiteral("Выбрать"));
  const char* titles[] = {"Чип", "Производитель", "Ёмкость", "Chip ID"};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(form->Model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(titles[c]));
}

TEST_F(ChipFormTest, TypingFiltersByNameInEitherCaseAndClearingShowsAll) {
  Open();
  // The text may stand anywhere in the name: AT25C08 has it near the end, while W25Q128FV has no
  // C0 at all.
  QTest::keyClicks(form->Edit1, "c0");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"24C01", "24C02", "AT25C08"}));
  form->Edit1->clear();
  EXPECT_EQ(Rows(), kAllByName);
  QTest::keyClicks(form->Edit1, "C0");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"24C01", "24C02", "AT25C08"}));
  QTest::keyClicks(form->Edit1, "2");
  EXPECT_EQ(Rows(), std::vector<std::string>{"24C02"});
  // The former current chip is filtered out, so the current row moves to the one that is left.
  EXPECT_EQ(CurrentName(), "24C02");
}

TEST_F(ChipFormTest, InIdFilterModeTheNameBoxIsOffAndOnlyTheMatchesShow) {
  // EF40 is contained in EF4017 and in ef4018, but not in C22015 or in an empty identifier.
  OpenFilteredById("EF40");
  EXPECT_FALSE(form->Edit1->isEnabled());
  EXPECT_TRUE(form->DBGrid->hasFocus());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"W25Q128FV", "W25Q64FV"}));
  base.IdFilterText = "EF4018";
  // Changing the text alone does not test the rows again; switching the filter off and on does.
  base.ClientDataSet.SetFiltered(false);
  base.ClientDataSet.SetFiltered(true);
  EXPECT_EQ(Rows(), std::vector<std::string>{"W25Q128FV"});  // stored as ef4018
}

TEST_F(ChipFormTest, TitleClicksSortWithASkyBlueTitleThenReturnToRecordOrder) {
  Open();
  const QVariant none;
  ClickTitle(1);
  EXPECT_EQ(base.SortColumn, 1);
  ASSERT_FALSE(Rows().empty());
  EXPECT_EQ(Rows().front(), "AT25C08");  // ATMEL first
  EXPECT_EQ(form->Model->headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(),
            ToQColor(clSkyBlue));
  EXPECT_EQ(form->Model->headerData(0, Qt::Horizontal, Qt::BackgroundRole), none);
  ClickTitle(1);
  EXPECT_EQ(base.SortColumn, -1);
  ASSERT_FALSE(Rows().empty());
  EXPECT_EQ(Rows().front(), "W25Q64FV");  // record order
  EXPECT_EQ(form->Model->headerData(1, Qt::Horizontal, Qt::BackgroundRole), none);
  ClickTitle(0);
  EXPECT_EQ(Rows(), kAllByName);
  ClickTitle(2);  // the capacity never sorts, and removes the sort
  EXPECT_EQ(base.SortColumn, -1);
  ASSERT_FALSE(Rows().empty());
  EXPECT_EQ(Rows().front(), "W25Q64FV");
}

TEST_F(ChipFormTest, TheWheelMovesOneRowPerNotchWhileTheGridHasTheFocus) {
  Open();
  const int start = form->DBGrid->currentIndex().row();
  ASSERT_EQ(start, 5);  // W25Q64FV
  // The focus is still in the name box, where opening puts it.
  Wheel(120);  // in the name box: the grid does not move
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start);

  form->DBGrid->setFocus();
  ASSERT_TRUE(form->DBGrid->hasFocus());
  Wheel(120);
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start - 1);
  // Rows count from 0 and records from 1: the grid is now on row 4, which is record 5, the same
  // number as start.
  EXPECT_EQ(base.ClientDataSet.RecNo(), start);  // the current record follows
  // Three notches in one event move three rows, from 4 to 1.
  Wheel(360);
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start - 4);
  Wheel(-120);
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start - 3);
  // The first half notch must be remembered, not dropped or rounded up: the grid stays on row 2
  // and moves to 3 when the second half completes 120.
  Wheel(-60);  // half a notch, then the other half
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start - 3);
  Wheel(-60);
  EXPECT_EQ(form->DBGrid->currentIndex().row(), start - 2);
}

TEST_F(ChipFormTest, EnterChoosesTheCurrentChipAndClosesKeepingThePlace) {
  Open();
  QTest::keyClicks(form->Edit1, "128");
  // x is 120 and y is 80, so the place stored on closing is top 80, left 120.
  form->setGeometry(120, 80, form->width(), form->height());
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  ASSERT_EQ(host.choices.size(), 1u);
  EXPECT_EQ(host.choices[0].name, "W25Q128FV");
  EXPECT_TRUE(host.choices[0].windowActive);
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(host.stored.size(), 1u);
  EXPECT_EQ(host.stored[0], std::make_pair(80, 120));
}

TEST_F(ChipFormTest, ADoubleClickOnARowChoosesIt) {
  Open();
  QTableView* grid = form->DBGrid;
  // Row 1 is counted in the displayed name order, not in the order of SetUp.
  const QRect row = grid->visualRect(form->Model->index(1, 0));  // 24C02
  // A double click as the system delivers it: a click, then the double-click event.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  EXPECT_TRUE(host.choices.empty());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  ASSERT_EQ(host.choices.size(), 1u);
  EXPECT_EQ(host.choices[0].name, "24C02");
  EXPECT_FALSE(form->isVisible());
}

TEST_F(ChipFormTest, EscapeClosesWithoutChoosingAndAnEmptyListHasNothingToChoose) {
  OpenFilteredById("no such id");
  ASSERT_TRUE(Rows().empty());
  // With no row to choose, the button must neither call the host nor close the window, and the
  // identifier filter stays on.
  QTest::mouseClick(form->SBChoose, Qt::LeftButton);
  EXPECT_TRUE(host.choices.empty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(base.IdFilterMode, 1);
  QTest::keyClick(form->DBGrid, Qt::Key_Escape);
  EXPECT_TRUE(host.choices.empty());
  EXPECT_FALSE(form->isVisible());
  // Closing with Escape still stores the place of the window.
  EXPECT_EQ(host.stored.size(), 1u);
}

TEST_F(ChipFormTest, TheChoiceKnowsWhetherTheUserMadeItInTheWindow) {
  form = std::make_unique<TChForm>(base, host);  // not shown, as the automatic selection uses it
  form->Form().ChooseChip();
  // Shows the same form that made the first choice, so both entries come from one window and
  // differ in whether it was active.
  Open();
  QTest::mouseClick(form->SBChoose, Qt::LeftButton);
  ASSERT_EQ(host.choices.size(), 2u);
  EXPECT_FALSE(host.choices[0].windowActive);
  EXPECT_TRUE(host.choices[1].windowActive);
  EXPECT_EQ(base.IdFilterMode, 0);
}

}  // namespace
}  // namespace fennark
