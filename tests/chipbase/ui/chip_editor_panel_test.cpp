// The database editor's panel on Qt's offscreen platform; each save is read back by the
// independent reader (data/check_chiplist.py).

#include "chipbase/chip_record.h"
#include "chipbase/ui/chip_editor_panel.h"
#include "support/chip_list_file.h"
#include "support/modal_script.h"
#include "support/qt_app.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace fennark {
namespace {

using test::ReadFile;

// 2018-05-09 14:17:24, a loaded list's date with a time of day.
constexpr double kLoadedDate = 43229.0 + (14 * 3600 + 17 * 60 + 24) / 86400.0;

class ChipEditorPanelTest : public ::testing::Test, protected testing::ChipListFolder {
 protected:
  void SetUp() override {
    EditorNewMode = EditorEditMode = EditorDeleteMode = 0;
    ASSERT_EQ(Load(base, {{"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}}, kLoadedDate, 57, "24C02"),
              ChipListLoad::Outcome::Loaded);
    panel = std::make_unique<TChFormEditorPanel>(
        base, Files(), 0, [this](const std::string& text) { exceptions.push_back(text); }, nullptr);
    base.ClientDataSet.SetAfterScroll([this](ChipTable&) { panel->Editor().AfterScroll(); });
    panel->show();
  }
  void TearDown() override { panel.reset(); }

  // The saved file's date and version.
  std::pair<double, std::int32_t> Reload() {
    ChipDatabase loaded;
    NullLog log;
    EXPECT_EQ(loaded.LoadChipList(dat.string(), "", log).outcome, ChipListLoad::Outcome::Loaded);
    return {loaded.ChipListDate, loaded.ChipListVersion};
  }

  ChipDatabase base;
  std::unique_ptr<TChFormEditorPanel> panel;
  std::vector<std::string> exceptions;
};

TEST_F(ChipEditorPanelTest, ControlsStartAtTheLoadedList) {
  EXPECT_EQ(panel->LbCurVer->text(), "Версия: 57");
  EXPECT_TRUE(panel->LbCurDate->text().startsWith("Дата: "));
  EXPECT_EQ(panel->CSpinEdit->value(), 57);
  EXPECT_EQ(panel->CSpinEdit->minimum(), INT_MIN);
  EXPECT_EQ(panel->CSpinEdit->maximum(), INT_MAX);
  // The fraction of kLoadedDate is 51444 seconds out of 86400, which is 14:17:24.
  EXPECT_EQ(panel->DateTimePicker->dateTime().time(), QTime(14, 17, 24)) << "the time of day is kept";
  EXPECT_FALSE(panel->SpButtonOk->isEnabled());
  for (int i = 0; i < kEditorEdits; ++i) {
    EXPECT_EQ(panel->EditLabels[i]->text().toStdString(), kEditorEditFields[i]);
    // Before a mode has been chosen, edit 7 alone accepts typing. The next test shows that it is
    // read-only after a mode button was pressed and released.
    EXPECT_EQ(panel->LabeledEdits[i]->isReadOnly(), i != 7) << kEditorEditNames[i];
  }

  // An untouched picker saves the loaded date and time, not one of the layout.
  QTest::mouseClick(panel->SpButtonDelete, Qt::LeftButton);
  QString title, text;
  // The script has to exist before the click, since the message box holds up mouseClick until
  // somebody answers it.
  test::ModalScript script({test::Click(QMessageBox::No, &text, &title)});
  QTest::mouseClick(panel->SpButtonOk, Qt::LeftButton);
  const QString box = title + " / " + text;
  EXPECT_EQ(box, "Удаление текущей записи / Удалить запись?");
  const auto [date, version] = Reload();
  // The eight bytes are compared, not a rounded value: a date rebuilt from the picker could differ
  // in its last bits. Answering No keeps the record, yet the file is still written.
  EXPECT_EQ(std::memcmp(&date, &kLoadedDate, 8), 0);
  EXPECT_EQ(version, 57);
  // The save used 57, and the box then moves on to the number for the next one.
  EXPECT_EQ(panel->CSpinEdit->value(), 58);
  EXPECT_EQ(panel->LbCurVer->text(), "Версия: 57") << "the labels keep the loaded values";
}

TEST_F(ChipEditorPanelTest, ModeButtonsAtMostOneDownAndOkAddsOneRecord) {
  QTest::mouseClick(panel->SpButtonEdit, Qt::LeftButton);
  EXPECT_EQ(panel->LabeledEdits[0]->text(), "24C02");
  EXPECT_TRUE(panel->SpButtonOk->isEnabled());

  QString title, text;
  test::ModalScript script({test::Click(QMessageBox::No, &text, &title)});
  QTest::mouseClick(panel->SpButtonNew, Qt::LeftButton);
  const QString box = title + " / " + text;
  EXPECT_EQ(box, "Удаление данных из окон редактирования / Удалить данные?");
  EXPECT_TRUE(panel->SpButtonNew->isChecked());
  EXPECT_FALSE(panel->SpButtonEdit->isChecked());
  EXPECT_EQ(EditorNewMode, 1);
  EXPECT_EQ(EditorEditMode, 0);
  EXPECT_FALSE(panel->LabeledEdits[0]->isReadOnly());

  // The No above left the values of 24C02 in the edits. Just the name and the size are changed, so
  // the new record takes its family, page size and the rest from the old one, as the expected
  // second row shows.
  panel->LabeledEdits[0]->setText("24C04");
  panel->LabeledEdits[2]->setText("512");
  panel->DateTimePicker->setDateTime(QDateTime(QDate(2026, 8, 7), QTime(0, 0), Qt::UTC));
  // The highest version cannot be raised by one, so after the save the box must stay at INT_MAX
  // instead of wrapping round.
  panel->CSpinEdit->setValue(INT_MAX);
  QTest::mouseClick(panel->SpButtonOk, Qt::LeftButton);
  EXPECT_TRUE(exceptions.empty());
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 2);
  EXPECT_EQ(Check("24C02,COMMON,ID_24C02,256,8,,0,1\n24C04,COMMON,ID_24C02,512,8,,0,1\n", "2026-08-07", INT_MAX), 0);
  EXPECT_EQ(panel->CSpinEdit->value(), INT_MAX);

  // Released, nothing is down: the edits are read-only and OK is off.
  QTest::mouseClick(panel->SpButtonNew, Qt::LeftButton);
  EXPECT_FALSE(panel->SpButtonNew->isChecked() || panel->SpButtonEdit->isChecked() ||
               panel->SpButtonDelete->isChecked());
  EXPECT_TRUE(panel->LabeledEdits[7]->isReadOnly());
  EXPECT_FALSE(panel->SpButtonOk->isEnabled());
}

TEST_F(ChipEditorPanelTest, RefusedFieldShowsTheErrorAndChangesNothing) {
  const std::string before = ReadFile(dat);
  QTest::mouseClick(panel->SpButtonEdit, Qt::LeftButton);
  panel->LabeledEdits[3]->setText("eight");
  QTest::mouseClick(panel->SpButtonOk, Qt::LeftButton);
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_NE(exceptions[0].find("eight"), std::string::npos) << exceptions[0];
  EXPECT_EQ(base.ClientDataSet.State(), ChipTable::TDataSetState::Browse);
  EXPECT_EQ(base.ClientDataSet.FieldByName("PAGESIZE").AsString(), "8");
  EXPECT_EQ(ReadFile(dat), before);
  EXPECT_EQ(panel->CSpinEdit->value(), 57);
}

}  // namespace
}  // namespace fennark
