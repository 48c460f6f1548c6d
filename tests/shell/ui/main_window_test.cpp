// The real main window on the offscreen platform, with a simulated 24C02 behind the library.

#include "shell/ui/main_window.h"

#include "base/ui/widget_style.h"
#include "buffer/crc.h"
#include "buffer/ui/hex_editor.h"
#include "chipbase/ui/chip_form.h"
#include "chipbase/ui/chip_table_model.h"
#include "engine/ui/regs_form.h"
#include "shell/ini_file.h"
#include "shell/language.h"
#include "support/temp_folder.h"
#include "shell/ui/about_box.h"
#include "shell/ui/log_view.h"
#include "support/qt_app.h"
#include "support/widget_print.h"
#include "sim_window.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QMenu>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace fennark {
namespace {

using test::FindLine;
using test::WaitForLogLine;

// The colour the log box paints line i in.
QColor ShownColor(QObject* logBox, int line) {
  // Log line indexes and document block numbers are used interchangeably here, so the box must
  // hold exactly one text block per log line. The cast also relies on the caller passing the log
  // box itself.
  auto* box = qobject_cast<RELog*>(logBox);
  const QTextBlock block = box->document()->findBlockByNumber(line);
  // Only the first fragment of the block is looked at, which is enough while a line is painted in
  // a single colour.
  return block.begin().fragment().charFormat().foreground().color();
}

// Fixture in which each test gets a temporary folder with its own chip image and settings file,
// and a window opened on them. Tests reach controls through Component(), act on them as a user
// would, and then check the log, the Context() state or the ini file on disk.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives 3, 10, 17 and so on, wrapping at 256: index 36 holds 255 and index 37 holds 6. As 7 is
    // odd, all 256 values differ, so a shifted or repeated read cannot match the image by
    // accident.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    test::WriteFile(dir.File("chip.img"), std::string(image.begin(), image.end()));
    // Written before the window opens, because the tests compare captions and log lines with their
    // English text. With nothing but the language in it, every other setting starts from its
    // default.
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
    Open("--sim=24c02:" + dir.File("chip.img"));
  }
  void TearDown() override { sim.Stop(); }

  // The window with the simulated adapter the --sim argument names.
  void Open(const std::string& simArgument) {
    // SetUp has already opened a 24C02, so a test that wants another chip calls Open again and the
    // running window has to go first. The folder stays the same, and so do the settings stored in
    // it.
    sim.Stop();
    sim.Start(dir, simArgument);
  }

  // Starts the command (a click, a menu item), runs inside while a modal window of type T is
  // up (and active, when active is set), and returns when the window has closed. A window that
  // inside leaves open is closed.
  template <typename T>
  void WithModal(const std::function<void()>& command, const std::function<void(T&)>& inside, bool active = false) {
    bool ran = false;
    // Queued before the command runs, because the command does not return until its modal window
    // closes. The window's own event loop fires this timer, so the callback works while command()
    // is still on the stack.
    QTimer::singleShot(0, window.get(), [&] {
      T* modal = nullptr;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The cast gives null both when no modal window is up and when one of another type is, so
      // the loop keeps polling in either case. qWait processes events, which lets the window
      // appear, and the 20 seconds bound the wait.
      while (!(modal = qobject_cast<T*>(QApplication::activeModalWidget())) &&
             std::chrono::steady_clock::now() < deadline)
        QTest::qWait(5);
      if (!modal || (active && !QTest::qWaitForWindowActive(modal))) return;
      ran = true;
      inside(*modal);
      // A callback often dismisses the window itself by clicking a button or pressing a key, so
      // close() is sent only to one still showing.
      if (modal->isVisible()) modal->close();
    });
    command();
    EXPECT_TRUE(ran) << "no modal window came up";
  }
  // The chip window, shown and active: the name box has the focus.
  void WithChipWindow(const std::function<void()>& command, const std::function<void(TChForm&)>& inside) {
    WithModal<TChForm>(command, inside, /*active=*/true);
  }
  std::string StoredValue(const char* section, const char* key) const {
    // Parses the file afresh on every call, so the answer is what has reached the disk and not
    // what the window holds in memory. The default "missing" tells an absent key from a stored
    // empty value.
    return TMemIniFile(dir.File("Fennark.ini")).ReadString(section, key, "missing");
  }

  // Declared before sim, so it is destroyed after it and the folder outlasts the window that works
  // in it.
  test::TempFolder dir;
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(256);
  test::SimWindow sim;
  // An alias of the pointer inside sim, not a copy: after a second Open it refers to the new
  // window. It must stay below sim, whose member it binds to.
  std::unique_ptr<TFMain>& window = sim.window;
};

TEST_F(MainWindow, ReadByItsButtonFillsLogHexViewAndStatusPanels) {
  EXPECT_EQ(window->windowTitle().left(16), QStringLiteral("Fennark version "));
  auto* read = qobject_cast<QToolButton*>(window->Component(Widget::SBRead));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isEnabled());
  EXPECT_TRUE(qobject_cast<QWidget*>(window->Component(Widget::SBOpen))->isEnabled());
  QTest::mouseClick(read, Qt::LeftButton);
  // The checksum line comes after the other two lines looked up below, so once it is there the
  // whole read has been logged.
  ASSERT_TRUE(WaitForLogLine(*window, "Check Sum: "));

  const LogModel& log = window->Log();
  const int started = FindLine(log, "Reading...");
  const int completed = FindLine(log, "Reading completed,");
  const int sum = FindLine(log, "Check Sum: ");
  // FindLine gives a negative index for a line it does not find. With started at least 0, the two
  // comparisons that follow prove both that the other lines exist and that they come in this
  // order.
  ASSERT_GE(started, 0);
  EXPECT_GT(completed, started);
  EXPECT_GT(sum, completed);
  EXPECT_EQ(test::LineAt(log, started + 1).text, "(Press Esc to cancel operation)");
  EXPECT_EQ(test::LineAt(log, completed).color, clNavy);
  // The log box shows the lines in their colours.
  QObject* box = window->Component(Widget::RELog);
  EXPECT_EQ(ShownColor(box, completed), ToQColor(clNavy));
  window->Context().PrintLog("an error line", clRed);
  EXPECT_EQ(ShownColor(box, static_cast<int>(log.Lines().size()) - 1), ToQColor(clRed));

  const HexDocument& hex = window->Hex().Document();
  EXPECT_EQ(&hex, &window->Context().Hex());  // the widget shows the logic's own document
  // Fatal on a mismatch, because the comparison below reads image.size() bytes from the document.
  ASSERT_EQ(hex.DataSize(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), hex.Data()));

  char checksum[80];
  // The expected text is worked out from the test's own image, not from the bytes the window read.
  // The zero-padded widths fix its length at 45 characters, well within the buffer; a CRC16 of
  // 0x3F would print as 0x003F.
  std::snprintf(checksum, sizeof checksum, "Check Sum: CRC16 = 0x%04X, CRC32 = 0x%08X",
                static_cast<unsigned>(CRC16(image.size(), image.data())),
                static_cast<unsigned>(CRC32(image.size(), image.data())));
  EXPECT_EQ(test::LineAt(log, sum).text, checksum);
  EXPECT_EQ(window->PanelText(3).toStdString(), checksum);
  EXPECT_EQ(window->PanelText(2), QStringLiteral("Offset 0x00"));
  EXPECT_EQ(window->PanelText(1), QString());
  EXPECT_FALSE(window->LampRed());
  // After a finished read the bar keeps its range, but its position is back at 0.
  EXPECT_EQ(window->ProgressBar()->maximum(), 8);
  EXPECT_EQ(window->ProgressBar()->value(), 0);
  EXPECT_TRUE(read->isEnabled());
  // A read also leaves a dump named after the chip in the DumpsBackup folder, without anybody
  // asking for a save.
  EXPECT_TRUE(std::filesystem::exists(dir.File("DumpsBackup/24C02.BIN")));
}

TEST_F(MainWindow, EnglishCaptionsAndTheChipsControls) {
  auto* readItem = qobject_cast<QAction*>(window->Component(Widget::MmRead));
  ASSERT_NE(readItem, nullptr);
  EXPECT_EQ(readItem->text(), QStringLiteral("&Read device"));
  EXPECT_EQ(qobject_cast<QWidget*>(window->Component(Widget::SBRead))->toolTip(), QStringLiteral("Read Chip"));
  // An I2C chip: no SPI menu, no SPI panel.
  EXPECT_FALSE(qobject_cast<QMenu*>(window->Component(Widget::MmSpi))->menuAction()->isEnabled());
  EXPECT_FALSE(qobject_cast<QAction*>(window->Component(Widget::SpiPanel))->isVisible());
  // The settings file names neither an address nor a speed, so these two marks are the defaults.
  EXPECT_TRUE(window->Checked(SlaveAddressItem(0xA0)));
  EXPECT_TRUE(window->Checked(Widget::Mm_SPEED_LOW));
}

// Every widget the logic can name is in the window, as its kind says: a widget the window
// lacked, or one it could not take a check mark or a text on, would swallow what the logic
// sets without a word.
TEST_F(MainWindow, HoldsEveryWidgetOfTheTableAsItsKindSays) {
  for (std::size_t i = 0; i < kWidgetCount; ++i) {
    const Widget w = static_cast<Widget>(i);
    QObject* o = window->Component(w);
    // Fatal, since the object is dereferenced on the next line.
    ASSERT_NE(o, nullptr) << w;
    EXPECT_EQ(o->objectName().toStdString(), WidgetName(w));
    auto* action = qobject_cast<QAction*>(o);
    auto* button = qobject_cast<QAbstractButton*>(o);
    switch (KindOf(w)) {
      case WidgetKind::Menu:
        EXPECT_NE(qobject_cast<QMenu*>(o), nullptr) << w;
        break;
      case WidgetKind::Item:
        EXPECT_TRUE(action && !action->isCheckable()) << w;
        break;
      case WidgetKind::CheckItem:
        // A checkable entry may be a menu action or a button, so either one passes as long as it
        // can hold a check mark.
        EXPECT_TRUE((action && action->isCheckable()) || (button && button->isCheckable())) << w;
        break;
      case WidgetKind::Button:
        EXPECT_TRUE(button && !button->isCheckable()) << w;
        break;
      case WidgetKind::Edit:
        EXPECT_NE(qobject_cast<QLineEdit*>(o), nullptr) << w;
        break;
      case WidgetKind::Combo:
        EXPECT_NE(qobject_cast<QComboBox*>(o), nullptr) << w;
        break;
      case WidgetKind::Panel:
        // A panel is recognised by exclusion: menus, buttons, line edits and combo boxes are
        // QWidgets too, so a plain QWidget cast would accept a control of the wrong kind.
        EXPECT_TRUE(qobject_cast<QWidget*>(o) && !qobject_cast<QMenu*>(o) && !button && !qobject_cast<QLineEdit*>(o) &&
                    !qobject_cast<QComboBox*>(o))
            << w;
        break;
    }
  }
}

TEST_F(MainWindow, TheWindowCarriesTheProgramsIconInSizesAnX11PropertyTakes) {
  const QIcon icon = window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  QList<QSize> sizes = icon.availableSizes();
  // Sorted by width so that the comparison does not depend on the order in which the icon lists
  // its sizes.
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
  // _NET_WM_ICON: width, height and the pixels of every size, 32 bits each, in one request of at
  // most 65,535 such units (its 6 of head included) where the server has no big requests.
  qint64 units = 6;
  for (const QSize& size : sizes) {
    const QPixmap pixmap = icon.pixmap(size);
    ASSERT_EQ(pixmap.size(), size);
    EXPECT_FALSE(pixmap.toImage().allGray()) << "the program's picture, not an empty one";
    // Two units for width and height plus one per pixel. The six sizes add 24,640 pixels and 12
    // units of dimensions to the 6 of head, 24,658 in all. A 256 by 256 picture would cost 65,538
    // alone and break the limit.
    units += 2 + qint64(size.width()) * size.height();
  }
  EXPECT_LE(units, 65535);
}

TEST_F(MainWindow, AnEditInTheHexViewMarksTheBufferModified) {
  window->Hex().setFocus();
  // Two hex digits make one byte, the first typed being the high half. The cursor of a fresh
  // window stands at offset 0, so it is byte 0 that becomes 0xAB.
  QTest::keyClicks(&window->Hex(), "AB");
  EXPECT_EQ(window->Context().Hex().Data()[0], 0xAB);
  EXPECT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));
}

TEST_F(MainWindow, TheAboutButtonShowsTheBoxWithThisRunsFactsAndItsUpdateButtonReachesTheLog) {
  auto* about = qobject_cast<QToolButton*>(window->Component(Widget::SBAbout));
  ASSERT_NE(about, nullptr);
  // Never touched by the control states: there while an operation runs too.
  window->Context().ActivateControls(acBusy);
  EXPECT_TRUE(about->isEnabled());
  window->Context().ActivateControls(acReady);
  QString memo, update;
  // The texts are copied out while the box is up and checked after it has closed, so nothing below
  // touches the box.
  WithModal<TAboutBox>([&] { QTest::mouseClick(about, Qt::LeftButton); },
                       [&](TAboutBox& box) {
                         memo = box.Memo1->toPlainText();
                         update = box.ChUpdButton->text();
                         QTest::mouseClick(box.ChUpdButton, Qt::LeftButton);
                       });
  const std::string text = memo.toStdString();
  const std::string chipListVersion = window->Context().ChipBase().ChipListVersionText();
  EXPECT_NE(text.find("ChipList.dat version: " + chipListVersion), std::string::npos);
  EXPECT_NE(text.find("Adapter in use: simulated adapter with 24C02"), std::string::npos);
  EXPECT_NE(text.find("\nRAM: "), std::string::npos);
  EXPECT_EQ(update, QStringLiteral("Check for updates"));
  // The window's update address is a file that does not exist: the check says so in red.
  EXPECT_TRUE(WaitForLogLine(*window, "Невозможно проверить доступные обновления,"));
}

TEST_F(MainWindow, TheLanguageItemsAskAndNoKeepsTheWindowAndItsMenus) {
  auto* rus = qobject_cast<QAction*>(window->Component(Widget::MmRus));
  auto* eng = qobject_cast<QAction*>(window->Component(Widget::MmEng));
  ASSERT_TRUE(rus && eng);
  EXPECT_TRUE(eng->isChecked());
  EXPECT_TRUE(rus->isEnabled());
  // Builds a handler that notes the question's text and then answers No. It keeps only the
  // pointer, so the string passed in must outlive the modal call.
  const auto answerNo = [](std::string* question) {
    return [question](QMessageBox& box) {
      *question = box.text().toStdString();
      box.button(QMessageBox::No)->click();
    };
  };
  std::string question;
  WithModal<QMessageBox>([&] { rus->trigger(); }, answerNo(&question));
  EXPECT_EQ(question, "Interface language was changed, you must restart application.          Click Yes to continue");
  // Answering No declines the restart, not the choice: the language setting and the check marks
  // have already changed, while the menu captions stay English.
  EXPECT_EQ(window->Context().Language().InterfaceLang(), 0);
  EXPECT_TRUE(rus->isChecked());
  EXPECT_FALSE(eng->isChecked());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(qobject_cast<QAction*>(window->Component(Widget::MmRead))->text(), QStringLiteral("&Read device"));
  // The item in use stays checked when it is clicked again, and still asks.
  WithModal<QMessageBox>([&] { rus->trigger(); }, answerNo(&question));
  EXPECT_TRUE(rus->isChecked());
  EXPECT_EQ(question, "Язык интерфейса изменён, требуется перезапустить программу.\nПродолжить?");
}

// The name of the grid's current row.
std::string CurrentChip(TChForm& form) {
  // The current cell may lie in any column, so its row is combined with column 0, where the name
  // is. An empty string means that the grid has no current row.
  const QModelIndex current = form.DBGrid->currentIndex();
  return current.isValid() ? form.Model->index(current.row(), 0).data().toString().toStdString() : "";
}

TEST_F(MainWindow, TheChipButtonOpensDeviceSelectionWhereTypingFiltersAndClosingChangesNothing) {
  auto* chipButton = qobject_cast<QToolButton*>(window->Component(Widget::SBChip));
  ASSERT_NE(chipButton, nullptr);
  ASSERT_TRUE(chipButton->isEnabled());
  QString title;
  std::string current;
  int all = 0;
  std::vector<std::string> typed;
  WithChipWindow([&] { QTest::mouseClick(chipButton, Qt::LeftButton); },
                 [&](TChForm& form) {
                   title = form.windowTitle();
                   current = CurrentChip(form);
                   all = form.Model->rowCount();
                   // Typed in lower case on purpose: the names found below contain an upper-case
                   // C0, so the filter has to ignore case.
                   QTest::keyClicks(form.Edit1, "c0");
                   for (int r = 0; r < form.Model->rowCount(); ++r)
                     typed.push_back(form.Model->index(r, 0).data().toString().toStdString());
                   // Left 120 and top 80 differ, so swapped coordinates would show both in the
                   // stored ChBaseLeft and ChBaseTop and when the window is opened again.
                   form.setGeometry(120, 80, form.width(), form.height());
                   QTest::keyClick(form.Edit1, Qt::Key_Escape);
                 });
  EXPECT_EQ(title, QStringLiteral("Device selection"));
  EXPECT_EQ(current, "24C02");  // the simulated chip, though [Chip] Type is not stored
  EXPECT_GT(all, 300);
  // Keeps the loop below from passing on an empty list; the next check makes sure that the filter
  // really dropped some rows.
  EXPECT_GT(typed.size(), 10u);
  EXPECT_LT(static_cast<int>(typed.size()), all);
  for (const std::string& name : typed) EXPECT_NE(QString::fromStdString(name).toUpper().indexOf("C0"), -1) << name;
  // Closed without choosing: the chip and the stored name stay; the place is kept.
  const TChipParams& chip = window->Context().ChipParams();
  EXPECT_EQ(chip.ChipName, "24C02");
  EXPECT_EQ(chip.ChipFamily, "ID_24C02");
  EXPECT_EQ(chip.ChipSize, 256u);
  EXPECT_EQ(StoredValue("Chip", "Type"), "missing");
  EXPECT_EQ(StoredValue("Window", "ChBaseTop"), "80");
  EXPECT_EQ(StoredValue("Window", "ChBaseLeft"), "120");

  QPoint place;
  int rows = 0;
  // The second opening goes through the menu item instead of the button. It must come up at the
  // stored place, with the filter text gone and every chip listed again.
  WithChipWindow([&] { qobject_cast<QAction*>(window->Component(Widget::MmChipSelect2))->trigger(); },
                 [&](TChForm& form) {
                   place = form.geometry().topLeft();
                   rows = form.Model->rowCount();
                   EXPECT_TRUE(form.Edit1->text().isEmpty());
                 });
  EXPECT_EQ(place, QPoint(120, 80));
  EXPECT_EQ(rows, all);
}

TEST_F(MainWindow, EnterInDeviceSelectionChoosesTheChipAndStoresItAtOnce) {
  WithChipWindow([&] { qobject_cast<QAction*>(window->Component(Widget::MmChipSelect2))->trigger(); },
                 [&](TChForm& form) {
                   QTest::keyClicks(form.Edit1, "24c04");
                   // Return both chooses the chip and closes the window, so WithModal has nothing
                   // left to close.
                   QTest::keyClick(form.Edit1, Qt::Key_Return);
                   EXPECT_FALSE(form.isVisible());
                 });
  EXPECT_EQ(window->Context().ChipParams().ChipName, "24C04");
  EXPECT_EQ(window->Context().ChipParams().ChipSize, 512u);
  // The buffer follows the chosen chip, growing from the 256 bytes of the 24C02 to 512.
  EXPECT_EQ(window->Context().Hex().DataSize(), 512u);
  EXPECT_EQ(StoredValue("Chip", "Type"), "24C04");
  EXPECT_GE(FindLine(window->Log(), "Selected device: 24C04,"), 0);
}

TEST_F(MainWindow, AutoSelectFindsTheSimulatedSpiChipAndTheNarrowButtonPopsItsMenuUnderTheChipButton) {
  Open("--sim=EN25F32");
  auto* autoSel = qobject_cast<QToolButton*>(window->Component(Widget::SBAutoSel));
  auto* menu = qobject_cast<QMenu*>(window->Component(Widget::PMAutoSel));
  auto* chipButton = qobject_cast<QWidget*>(window->Component(Widget::SBChip));
  ASSERT_TRUE(autoSel && menu && chipButton);
  QTest::mouseClick(autoSel, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  // The menu's top left corner belongs at the bottom left corner of the chip button, not of the
  // button that was clicked; both are compared in screen coordinates.
  EXPECT_EQ(menu->pos(), chipButton->mapToGlobal(QPoint(0, chipButton->height())));
  menu->close();

  // Searches below start at this index, so lines logged while the window opened cannot satisfy
  // them.
  const std::size_t from = window->Log().Lines().size();
  // The results are checked straight after trigger() with no waiting, so the test relies on the
  // selection, and the ID read below, finishing before the call returns.
  qobject_cast<QAction*>(window->Component(Widget::MmAutoSel))->trigger();
  EXPECT_EQ(StoredValue("Chip", "Type"), "EN25F32");
  EXPECT_GE(FindLine(window->Log(), "Selected device: EN25F32,", from), 0);
  qobject_cast<QAction*>(window->Component(Widget::MmReadId))->trigger();
  EXPECT_GE(FindLine(window->Log(), "JEDEC ID(9F) = 0x1C3116", from), 0);
}

TEST_F(MainWindow, TheSpiPanelShowsTheStatusRegistersAndTheScriptButtonRunsTheMarkedSteps) {
  Open("--sim=W25Q20CL");  // two status registers
  auto* regsButton = qobject_cast<QToolButton*>(window->Component(Widget::SBStatRegs));
  ASSERT_NE(regsButton, nullptr);
  ASSERT_TRUE(regsButton->isEnabled());
  QString label, title;
  // Each starts as the opposite of what is expected, so the checks fail if the callback never
  // runs.
  bool row2 = false, row3 = true;
  WithModal<TFRegs>([&] { QTest::mouseClick(regsButton, Qt::LeftButton); },
                    [&](TFRegs& regs) {
                      title = regs.windowTitle();
                      label = regs.Labels[0]->text();
                      row2 = regs.Rows[1]->isEnabled();
                      row3 = regs.Rows[2]->isEnabled();
                      QTest::mouseClick(regs.BBClose, Qt::LeftButton);
                    });
  EXPECT_EQ(title, QStringLiteral("Registers"));
  EXPECT_EQ(label, QStringLiteral("0x00"));
  EXPECT_TRUE(row2);
  EXPECT_FALSE(row3);

  for (const Widget item : {Widget::ScErase, Widget::ScCheckFF, Widget::ScWrite, Widget::ScCompare}) {
    qobject_cast<QAction*>(window->Component(item))->trigger();
    EXPECT_TRUE(window->Checked(item)) << item;
  }
  EXPECT_EQ(window->Context().Operation().ScComparePending, 1);  // the marks set the flags at once
  auto* scriptButton = qobject_cast<QToolButton*>(window->Component(Widget::SBScen));
  ASSERT_TRUE(scriptButton && scriptButton->isEnabled());
  QString question;
  WithModal<QMessageBox>([&] { QTest::mouseClick(scriptButton, Qt::LeftButton); },
                         [&](QMessageBox& box) {
                           question = box.text();
                           box.button(QMessageBox::Yes)->click();
                         });
  EXPECT_EQ(question, QStringLiteral("All data will be destroyed, continue?"));
  // The script goes on after the question is answered, so the test waits for the line of its last
  // step before it reads the log.
  ASSERT_TRUE(WaitForLogLine(*window, "Comparing completed,"));
  const LogModel& log = window->Log();
  int at = 0;
  for (const char* line : {"Script executing:", "Erasing completed.", "Blank check completed,", "Writing completed,",
                           "Comparing completed,", "Differences 0"}) {
    // Each search starts where the previous line was found, so the lines must appear in this
    // order. The check that follows is fatal because a negative result would turn into a huge
    // start index on the next round.
    at = FindLine(log, line, static_cast<std::size_t>(at));
    ASSERT_GE(at, 0) << line;
  }
  // The button may come back a little after the last log line, so it is waited for. The compare
  // flag, 1 once the steps were marked, is read after that and must have been used up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return scriptButton->isEnabled(); }));
  EXPECT_EQ(window->Context().Operation().ScComparePending, 0);
}

}  // namespace
}  // namespace fennark
