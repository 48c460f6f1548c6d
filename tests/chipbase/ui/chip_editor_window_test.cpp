// The database editor in the chip window, offscreen: revealing and opening it, the edits
// following the grid, and the exchange buttons; saves are read back by data/check_chiplist.py.

#include "chipbase/calc_spreadsheet.h"
#include "chipbase/chip_record.h"
#include "chipbase/ui/chip_editor_panel.h"
#include "chipbase/ui/chip_form.h"
#include "chipbase/ui/chip_table_model.h"
#include "support/calc_workbook.h"
#include "support/chip_list_file.h"
#include "support/modal_script.h"
#include "support/qt_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fennark {
namespace {

using test::ReadFile;

// Stands in for the main window. Language 0 gives the Russian texts the tests compare with, and
// exceptions are collected so that a test can require that there were none.
class EditorHost : public TChFormHost {
 public:
  int InterfaceLang() const override { return 0; }
  // The window opens on this chip, so the editor's first record is 24C02 although it is second in
  // the table.
  TChFormPlace ShowPlace() override { return {20, 20, "24C02"}; }
  void StorePlace(int, int) override {}
  void ChooseChip(bool) override {}
  void ShowException(const std::string& text) override { exceptions.push_back(text); }
  ChipEditorFiles EditorFiles() const override { return files; }

  ChipEditorFiles files;
  std::vector<std::string> exceptions;
};

class ChipEditorWindowTest : public ::testing::Test, protected testing::ChipListFolder {
 protected:
  void SetUp() override {
    EditorNewMode = EditorEditMode = EditorDeleteMode = 0;
    ASSERT_EQ(Load(base,
                   {{"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 768, 3},
                    {"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1},
                    {"W25Q32", "ID_SPI1", "WINBOND", "EF4016", 4194304, 256, 768, 3}},
                   46000 /* 2025-12-09 */, 3, "24C02"),
              ChipListLoad::Outcome::Loaded);
    host.files = Files();
    base.ClientDataSet.SetOnFilterRecord([this](ChipTable& t, bool& accept) {
      if (form) form->Form().ClientDataSetFilterRecord(t, accept);
    });
    base.ClientDataSet.SetAfterScroll([this](ChipTable& t) {
      if (form) form->Form().ClientDataSetAfterScroll(t);
    });
    form = std::make_unique<TChForm>(base, host);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override { form.reset(); }

  TChFormEditorPanel& Editor() { return *form->Editor; }

  std::vector<std::string> Rows() const {
    std::vector<std::string> names;
    for (int r = 0; r < form->Model->rowCount(); ++r)
      names.push_back(form->Model->index(r, 0).data().toString().toStdString());
    return names;
  }

  // The toggle starts hidden, so the key combination has to come before the click. A second call
  // would close the editor again, because the button toggles it.
  void OpenEditor() {
    QTest::keyRelease(form->Edit1, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
  }

  ChipDatabase base;
  EditorHost host;
  std::unique_ptr<TChForm> form;
};

TEST_F(ChipEditorWindowTest, CtrlAltERevealsTheToggleThatOpensTheEditor) {
  const Qt::KeyboardModifiers refused[] = {Qt::NoModifier, Qt::ControlModifier, Qt::AltModifier};
  for (const Qt::KeyboardModifiers m : refused) {
    // Each of these lacks Ctrl, Alt or both, and must leave the toggle hidden.
    QTest::keyClick(form->Edit1, Qt::Key_E, m);
    EXPECT_FALSE(form->SpeedButton2->isVisible()) << m;
  }
  // A release without a press is enough, so the shortcut acts on the key going up.
  QTest::keyRelease(form->DBGrid, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_TRUE(form->SpeedButton2->isVisible()) << "with Shift too, from any control";
  // Mapped into window coordinates, because a button placed beyond the 380 pixel edge would still
  // count as visible.
  const QRect toggle(form->SpeedButton2->mapTo(form.get(), QPoint(0, 0)), form->SpeedButton2->size());
  EXPECT_TRUE(form->rect().contains(toggle)) << "at the right end of the narrow window";

  EXPECT_EQ(form->width(), 380);
  EXPECT_EQ(form->SpeedButton2->toolTip(), "Открыть редактор базы");
  QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
  EXPECT_EQ(form->width(), 683);
  EXPECT_TRUE(Editor().isVisibleTo(form.get()));
  EXPECT_EQ(form->SpeedButton2->toolTip(), "Закрыть редактор базы");
  QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
  EXPECT_EQ(form->width(), 380);
  EXPECT_EQ(form->SpeedButton2->toolTip(), "Открыть редактор базы");

  // A new window starts with the toggle hidden again.
  form = std::make_unique<TChForm>(base, host);
  form->show();
  EXPECT_FALSE(form->SpeedButton2->isVisible());
}

TEST_F(ChipEditorWindowTest, EditsFollowTheGridExceptInNewMode) {
  OpenEditor();
  EXPECT_EQ(Editor().LabeledEdits[0]->text(), "24C02") << "the stamp and the chip of the show";
  EXPECT_EQ(Editor().LbCurVer->text(), "Версия: 3");
  QTest::mouseClick(Editor().SpButtonEdit, Qt::LeftButton);
  // Locate moves the current record; the scroll callback passes through the form and refills the
  // edits. No click in the grid is needed.
  base.ClientDataSet.Locate("CHIPTEXT", "W25Q32");
  EXPECT_EQ(Editor().LabeledEdits[0]->text(), "W25Q32");
  EXPECT_EQ(Editor().LabeledEdits[5]->text(), "EF4016");
  // Edit 7 is the last column, which goes from 3 to 2. The other fields, the record order, the
  // date and the version must come back unchanged.
  Editor().LabeledEdits[7]->setText("2");
  QTest::mouseClick(Editor().SpButtonOk, Qt::LeftButton);
  EXPECT_EQ(Check("W25Q64FV,WINBOND,ID_SPI1,8388608,256,EF4017,768,3\n24C02,COMMON,ID_24C02,256,8,,0,1\n"
                  "W25Q32,WINBOND,ID_SPI1,4194304,256,EF4016,768,2\n",
                  "2025-12-09", 3),
            0);

  // Yes clears the edits, so the first one is empty before anything is typed.
  test::ModalScript script({test::Click(QMessageBox::Yes)});
  QTest::mouseClick(Editor().SpButtonNew, Qt::LeftButton);
  EXPECT_EQ(Editor().LabeledEdits[0]->text(), "");
  Editor().LabeledEdits[0]->setText("TYPED");
  base.ClientDataSet.Locate("CHIPTEXT", "W25Q64FV");
  EXPECT_EQ(Editor().LabeledEdits[0]->text(), "TYPED") << "typed values survive moves in the grid";
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(ChipEditorWindowTest, SaveTxtLeavesTheWindowListingTheSameRecords) {
  OpenEditor();
  QTest::keyClicks(form->Edit1, "W25");
  const std::vector<std::string> shown = Rows();
  ASSERT_EQ(shown, (std::vector<std::string>{"W25Q32", "W25Q64FV"}));
  QTest::mouseClick(Editor().Button3, Qt::LeftButton);
  EXPECT_EQ(ReadFile(dir / "Chip.txt"), "\r\n<br /><br />[b]COMMON[/b]<br />\r\n24C02, "
                                        "\r\n<br /><br />[b]WINBOND[/b]<br />\r\nW25Q32, W25Q64FV, ");
  EXPECT_EQ(Rows(), shown);
  EXPECT_EQ(base.RecordFilterOn, 1);
  // Said under the buttons, inside the panel: the counts whole, the path as far as it fits (the
  // test folder's is long), the line whole in its tip.
  QLabel* said = Editor().LbExchange;
  const QString counts = "Записано чипов: 3 в ";
  const QString path = QString::fromStdString((dir / "Chip.txt").string());
  EXPECT_EQ(said->toolTip(), counts + path);
  EXPECT_TRUE(said->isVisible());
  EXPECT_TRUE(Editor().rect().contains(said->geometry()));
  EXPECT_LE(said->fontMetrics().horizontalAdvance(said->text()), said->width());
  EXPECT_TRUE(said->text().startsWith(counts)) << said->text().toStdString();
  EXPECT_TRUE(said->text().endsWith("Chip.txt")) << said->text().toStdString();
  QTest::keyClicks(form->Edit1, "Q6");
  EXPECT_EQ(Rows(), std::vector<std::string>{"W25Q64FV"}) << "the name filter still acts";
}

TEST_F(ChipEditorWindowTest, WorkbookButtonsReportAndCount) {
  OpenEditor();
  // The interpreter path points at a file that does not exist, so opening the workbook fails in
  // the same way whether or not LibreOffice is installed.
  Editor().Editor().MakeSpreadsheet = [this] {
    return std::make_unique<CalcSpreadsheet>(std::vector<std::string>{(dir / "no-python").string()});
  };
  QString title, text;
  test::ModalScript script({test::Click(QMessageBox::Ok, &text, &title)});
  QTest::mouseClick(Editor().Button2, Qt::LeftButton);
  const QString box = title + " / " + text;
  EXPECT_EQ(box, QString("Ошибка / ") + kCalcOpenFailed);
  // The count of records appears on the button even though the export failed.
  EXPECT_EQ(Editor().Button1->text(), "3");
  EXPECT_EQ(Rows().size(), 3u);
}

// Save XLS then Load XLS through the buttons, against LibreOffice itself.
TEST_F(ChipEditorWindowTest, SaveXlsThenLoadXlsWithLibreOffice) {
  if (std::system("command -v soffice >/dev/null 2>&1 && /usr/bin/python3 -c 'import uno' 2>/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice Calc with its Python bridge is not installed "
                    "(Debian: libreoffice-calc-nogui python3-uno; scripts/setup installs them)";
  ASSERT_TRUE(testing::MakeWorkbookFromCsv(dir, ""));
  OpenEditor();
  QTest::mouseClick(Editor().Button2, Qt::LeftButton);
  EXPECT_EQ(Editor().Button1->text(), "3");
  base.ClientDataSet.SetIndexFieldNames("");
  QTest::mouseClick(Editor().Button1, Qt::LeftButton);
  EXPECT_EQ(Editor().Button1->text(), "3");
  EXPECT_TRUE(host.exceptions.empty());
  EXPECT_EQ(Editor().LbExchange->toolTip(), "Прочитано строк: 3 из " + QString::fromStdString((dir / "Chip_List.xls").string()));
  // Exported in the window's order (by name), so stored in it after the import.
  EXPECT_EQ(Check("24C02,COMMON,ID_24C02,256,8,,0,1\nW25Q32,WINBOND,ID_SPI1,4194304,256,EF4016,768,3\n"
                  "W25Q64FV,WINBOND,ID_SPI1,8388608,256,EF4017,768,3\n",
                  "2025-12-09", 3),
            0);
  EXPECT_EQ(Rows().size(), 3u);
}

}  // namespace
}  // namespace fennark
