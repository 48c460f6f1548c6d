// What a new user meets in the real window on the offscreen platform, with the simulated adapter
// keeping to real time: the file dialogs' filters, the close question,
// writing a dump from the command line, the status panels, the tool buttons, opening the dumps
// folder.

#include "shell/ui/file_dialog.h"
#include "shell/ui/main_window.h"
#include "shell/ui/application.h"

#include "buffer/ui/hex_editor.h"
#include "shell/language.h"
#include "support/temp_folder.h"
#include "support/noise.h"
#include "support/qt_app.h"
#include "support/widget_print.h"
#include "support/modal_script.h"
#include "sim_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace fennark {
namespace {

namespace fs = std::filesystem;

using test::Choose;
using test::Click;
using test::ModalScript;
using test::WaitFor;

// Whether the log has a line that starts with prefix; the first such line's colour goes to *color.
bool Logged(const LogModel& log, const std::string& prefix, TColor* color = nullptr) {
  // FindLine gives a negative index when nothing matches. *color is written only on a hit, so
  // after a miss the caller still holds its own start value.
  const int i = test::FindLine(log, prefix);
  if (i >= 0 && color) *color = log.Lines()[static_cast<std::size_t>(i)].color;
  return i >= 0;
}

// The first three entries have two blanks before the bracket and the last two have one, so a
// lookup with a single blank differs from some entries and not from others.
const QStringList kOpenFilters = {"Binary  (*.BIN)", "PonyProg Files  (*.E2P)", "Intel Hex  (*.HEX)",
                                  "Bin + Register Files (*.BRG)", "All Files (*.*)"};

// Positions count from 1, and 0 stands for a text that is not in the list, the empty one included.
// "Intel Hex (*.HEX)" has one blank fewer than its entry and still gives 3.
TEST(FileDialogs, TheChosenFilterCountsByItsPositionWhateverItsBlanks) {
  EXPECT_EQ(FilterPosition(kOpenFilters, "Binary (*.BIN)"), 1);
  EXPECT_EQ(FilterPosition(kOpenFilters, "Binary  (*.BIN)"), 1);
  EXPECT_EQ(FilterPosition(kOpenFilters, "Intel Hex (*.HEX)"), 3);
  EXPECT_EQ(FilterPosition(kOpenFilters, "All Files (*.*)"), 5);
  EXPECT_EQ(FilterPosition(kOpenFilters, "Text (*.txt)"), 0);
  EXPECT_EQ(FilterPosition(kOpenFilters, ""), 0);

  // The real dialogs, each filter chosen as a user picks it from the list.
  test::TempFolder dir;
  test::WriteFile(dir.File("dump.bin"), "x");
  const struct {
    QFileDialog::AcceptMode mode;
    QStringList filters;
    const char* file;  // a new one to save, an existing one to open
  } dialogs[] = {{QFileDialog::AcceptSave, TFMain::SaveDialogFilters(), "new"},
                 {QFileDialog::AcceptOpen, kOpenFilters, "dump.bin"}};
  for (const auto& d : dialogs) {
    // Choose counts from 0 and filterIndex from 1, so picking entry 0 must come back as 1.
    for (int i = 0; i < d.filters.size(); ++i) {
      const QString path = QString::fromStdString(dir.File(d.file));
      // The script has to exist before RunFileDialog, which returns only once the dialog has been
      // answered. A new one is made for each round.
      ModalScript script({Choose(i, path)});
      const FileDialogChoice chosen = RunFileDialog(nullptr, d.mode, d.filters);
      EXPECT_EQ(chosen.filterIndex, i + 1) << d.filters[i].toStdString();
      // The path comes back exactly as entered. For the save case, "new" gets no extension at this
      // stage, whichever filter is chosen.
      EXPECT_EQ(chosen.path, path);
    }
  }
  // A rejected dialog gives an empty path and position 0, the same 0 that FilterPosition gives for
  // an unknown filter.
  ModalScript cancel({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
  const FileDialogChoice none = RunFileDialog(nullptr, QFileDialog::AcceptSave, TFMain::SaveDialogFilters());
  EXPECT_TRUE(none.path.isEmpty());
  EXPECT_EQ(none.filterIndex, 0);
}

// The program as `--sim=24C02:chip.img [dump]` starts it.
class FirstUse : public ::testing::Test {
 protected:
  // Only files are prepared here; the window is not started, so a test can still add a dump or
  // replace the ini file. Id=1 selects the English texts that Start and most log checks look for.
  void SetUp() override {
    chipImage = testing::Noise(256, 41);
    test::WriteFile(dir.File("chip.img"), std::string(chipImage.begin(), chipImage.end()));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
  }
  // googletest runs this even when an ASSERT has ended the test body early, so the simulation is
  // stopped in that case too.
  void TearDown() override { sim.Stop(); }
  // Ready means that the device line is in the log. The window pointer is set before that wait,
  // because a failing ASSERT_TRUE returns from this function alone and the test body runs on.
  void Start(const std::string& dumpFile = "") {
    sim.Start(dir, "--sim=24C02:" + dir.File("chip.img"), dumpFile);
    window = sim.window.get();
    ASSERT_TRUE(test::WaitForLogLine(*window, "Selected device: 24C02"));
  }
  // The two keys are the two hex digits of one byte: in a freshly started buffer, offset 0 becomes
  // 0xAB. Panel 1 must then show the modified state, which is what brings up the save question
  // later.
  void EditHexView() {
    window->Hex().setFocus();
    QTest::keyClicks(&window->Hex(), "AB");
    ASSERT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));
  }
  // The cast gives null when the component is not a QAction, so this serves menu actions and not
  // buttons.
  QAction* Action(fennark::Widget name) { return qobject_cast<QAction*>(window->Component(name)); }

  // Declared before sim and so destroyed after it: the folder with the chip image outlives the
  // simulation that uses it.
  test::TempFolder dir;
  std::vector<std::uint8_t> chipImage;
  test::SimWindow sim;
  // Borrowed from sim, which owns the window; null until the window has been started.
  TFMain* window = nullptr;
};

TEST_F(FirstUse, WriteTheCommandLineDumpThenExitLeavesTheImageEqualToTheDump) {
  const std::vector<std::uint8_t> dump = testing::Noise(256, 42);
  test::WriteFile(dir.File("dump.bin"), std::string(dump.begin(), dump.end()));
  Start(dir.File("dump.bin"));
  // There is no wait here: the dump must already be loaded by the time Start has seen the device
  // line.
  ASSERT_TRUE(Logged(window->Log(), "Loaded file dump.bin 256 bytes"));
  Action(Widget::MmWrite)->trigger();
  // Either outcome ends the wait, so a failed write shows at once and not after the full timeout.
  // The checks that follow tell the two apart.
  ASSERT_TRUE(WaitFor([&] { return Logged(window->Log(), "Writing completed,") || Logged(window->Log(), "Error"); }));
  EXPECT_FALSE(Logged(window->Log(), "Error in block"));
  // No ModalScript stands ready, because a dump that was loaded and written but not edited must
  // close without a question. The image file is compared only after the exit.
  Action(Widget::MmExit)->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(test::ReadFile(dir.File("chip.img")), std::string(dump.begin(), dump.end()));
}

// The parameter is the position in the save dialog's filter list, counted from 0 as Choose does.
class CloseAndSave : public FirstUse, public ::testing::WithParamInterface<int> {};

TEST_P(CloseAndSave, YesAndAFilterWriteThatFormat) {
  Start();
  EditHexView();
  const int position = GetParam();
  QString question, title;
  // close() runs both dialogs before it returns, so both answers are queued first, in the order
  // the dialogs appear. Done() equal to 2 then proves that the file dialog followed the Yes.
  ModalScript script({Click(QMessageBox::Yes, &question, &title), Choose(position, QString::fromStdString(dir.File("saved")))});
  window->close();
  EXPECT_EQ(script.Done(), 2u);
  EXPECT_EQ(question, QStringLiteral("Buffer was modified, save changes?"));
  EXPECT_EQ(title, QStringLiteral("Saving data"));
  EXPECT_FALSE(window->isVisible());

  const char* ext[] = {".BIN", ".HEX", ".BRG"};
  // The name was entered as "saved" without an extension; the chosen filter supplies it. Position
  // 1, for example, must produce saved.HEX.
  const std::string saved = test::ReadFile(dir.File(std::string("saved") + ext[position]));
  // This has to be an ASSERT, since the checks below index into the text and cut pieces from it.
  ASSERT_FALSE(saved.empty()) << ext[position];
  if (position == 1) {
    // An Intel HEX record starts with a colon, the byte count 10 (16 bytes), the address 0000 and
    // the type 00 for data. The first data byte follows, here the typed AB.
    EXPECT_NE(saved.find(":10000000AB"), std::string::npos) << saved.substr(0, 80);  // the edit, as Intel HEX
  } else {
    ASSERT_EQ(saved.size(), 256u);  // an I2C chip's BRG holds the image alone
    // char may be signed, and 0xAB would then compare as -85, hence the cast.
    EXPECT_EQ(static_cast<std::uint8_t>(saved[0]), 0xAB);
    EXPECT_EQ(saved.substr(1), std::string(255, '\xFF')) << "the rest as the start filled the buffer";
  }
}

// The third argument turns the number into a readable suffix, so parameter 1 runs as a test ending
// in /HEX.
INSTANTIATE_TEST_SUITE_P(Filters, CloseAndSave, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "BIN" : info.param == 1 ? "HEX" : "BRG");
                         });

TEST_F(FirstUse, CancelKeepsTheWindowAndNoThenCloses) {
  Start();
  EditHexView();
  {
    // The inner block ends this script before the next one is made, so each dialog meets only the
    // answer meant for it.
    ModalScript script({Click(QMessageBox::Cancel)});
    window->close();
    EXPECT_EQ(script.Done(), 1u);
  }
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));
  // The adapter is still there: a read works (once the edit may go).
  {
    // A read would replace the edited buffer, so it asks first. No drops the edit and lets the
    // read go on.
    ModalScript script({Click(QMessageBox::No)});
    qobject_cast<QAction*>(window->Component(Widget::MmRead))->trigger();
    EXPECT_EQ(script.Done(), 1u);
  }
  ASSERT_TRUE(WaitFor([&] { return Logged(window->Log(), "Reading completed,"); }));

  EditHexView();
  // A single answer is enough: No goes straight to closing, with no file dialog after it.
  ModalScript script({Click(QMessageBox::No)});
  window->close();
  EXPECT_EQ(script.Done(), 1u);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(FirstUse, InTheRussianInterfaceQtsOwnButtonsSpeakRussianToo) {
  // Replaces the English setting from SetUp, and must happen before the window starts. Start()
  // cannot be used below because it waits for the English device line.
  test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=0\n");
  // As the program's entry loads it for the language of the start.
  const std::unique_ptr<QTranslator> toolkitTexts = LoadToolkitTranslation(0);
  ASSERT_TRUE(toolkitTexts) << "Qt's Russian translation (qt6-translations-l10n) is not installed";
  sim.Start(dir, "--sim=24C02:" + dir.File("chip.img"));
  window = sim.window.get();
  ASSERT_TRUE(test::WaitForLogLine(*window, "Выбран чип: 24C02"));
  window->Hex().setFocus();
  QTest::keyClicks(&window->Hex(), "AB");
  ASSERT_EQ(window->PanelText(1), QStringLiteral("Буфер изменён!"));

  QString question;
  std::map<QMessageBox::StandardButton, QString> shown;
  // Written out by hand because the captions of all three buttons must be read while the box is
  // open. Cancel then ends it and keeps the window, which the last check relies on.
  ModalScript script({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    question = box->text();
    for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
      ASSERT_NE(box->button(button), nullptr);
      // The ampersand only marks the shortcut letter, so it is taken out before the captions are
      // compared.
      shown[button] = box->button(button)->text().remove(QLatin1Char('&'));
    }
    box->button(QMessageBox::Cancel)->click();
  }});
  window->close();
  ASSERT_EQ(script.Done(), 1u);
  EXPECT_EQ(question, QStringLiteral("Буфер был изменён, сохранить изменения?"));
  EXPECT_EQ(shown[QMessageBox::Yes], QStringLiteral("Да"));
  EXPECT_EQ(shown[QMessageBox::No], QStringLiteral("Нет"));
  EXPECT_EQ(shown[QMessageBox::Cancel], QStringLiteral("Отмена"));
  EXPECT_TRUE(window->isVisible());
}

// Only 0 yields a translator; the other values, -1 among them, give null.
TEST(ToolkitTranslation, OnlyTheRussianInterfaceLoadsOne) {
  for (const int lang : {1, -1, 2}) EXPECT_FALSE(LoadToolkitTranslation(lang)) << lang;
  {
    const std::unique_ptr<QTranslator> russian = LoadToolkitTranslation(0);
    ASSERT_TRUE(russian);
    // Nothing is installed here by hand: the returned translator must already be active in the
    // application, and it stays so only as long as the object lives.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
  }
  // Gone with the object.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(FirstUse, TheStatusPanelsFitTheirTextsInBothLanguagesAtDefaultAndMaximisedSize) {
  Start();
  // One row for each of panels 1 to 3. PanelFits takes the text as an argument, so Russian texts
  // can be measured in a window running in English.
  const QStringList texts[] = {
      {"Buffer modified!", "Буфер изменён!"},
      {"Offset 0x00", "Offset 0x20FFFFF", "Смещение: 0x20FFFFF", "Смещение: 0xDDDDDDDD"},
      {"Check Sum: CRC16 = 0x0000, CRC32 = 0x00000000", "Check Sum: CRC16 = 0xDDDD, CRC32 = 0xDDDDDDDD",
       "Check Sum: CRC16 = 0xB8D0, CRC32 = 0x4F8A20C6", "Check Sum: CRC16 = 0xFFFF, CRC32 = 0xFFFFFFFF"},
  };
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised" : "default size");
    // The default size has to come first, as nothing brings the window back from maximised. The
    // short wait below lets the new layout take effect.
    if (maximised) window->showMaximized();
    QTest::qWait(50);
    for (int panel = 1; panel <= 3; ++panel)
      for (const QString& text : texts[panel - 1])
        EXPECT_TRUE(window->PanelFits(panel, text)) << panel << " " << text.toStdString();
    // Side by side: the progress bar, the three panels and the lamp, none over another, all inside
    // the bar.
    std::vector<QWidget*> row = {window->ProgressBar()};
    for (int panel = 1; panel <= 4; ++panel) row.push_back(window->StatusPanel(panel));
    // Five widgets make four neighbouring pairs. QRect::right() is the last column inside, so a
    // widget at 0 with width 80 ends at 79 and may touch one that starts at 80.
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      EXPECT_TRUE(row[i]->isVisible());
      EXPECT_LT(row[i]->geometry().right(), row[i + 1]->geometry().left()) << i;
    }
    EXPECT_LE(row.back()->geometry().right(), window->statusBar()->width());
    EXPECT_GE(window->ProgressBar()->width(), 80);
  }
  EXPECT_EQ(window->StatusPanel(4)->toolTip(), QStringLiteral("CH341 programmer connected"));
}

// Every tool button says what it does, and a disabled one looks it.
TEST_F(FirstUse, ToolButtonsHaveHintsAndADisabledLook) {
  Start();
  EXPECT_EQ(qobject_cast<QWidget*>(window->Component(Widget::SBCalc))->toolTip(), QStringLiteral("Calculator"));
  EXPECT_FALSE(qobject_cast<QWidget*>(window->Component(Widget::EdFind))->toolTip().isEmpty());
  // The buttons of the main window's tool bars (the SPI panel's among them).
  QList<QToolButton*> buttons;
  // findChildren also descends into child windows, so bars whose top-level window is another one
  // are left out.
  for (QToolBar* bar : window->findChildren<QToolBar*>())
    if (bar->window() == window) buttons += bar->findChildren<QToolButton*>();
  // Counts the buttons really examined. Without the minimum at the end, the test would pass even
  // if every button had been skipped.
  int checked = 0;
  for (QToolButton* b : buttons) {
    // The slave-address grid has no icons, Qt's own overflow arrows are Qt's.
    if (b->icon().isNull() || b->objectName().startsWith("qt_")) continue;
    ++checked;
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_FALSE(b->toolTip().isEmpty());
    // Faded: the disabled form is nowhere as opaque or as dark as the normal one.
    const QImage normal =
        b->icon().pixmap(b->iconSize(), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        b->icon().pixmap(b->iconSize(), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    // The loop runs over the size of the normal image and reads both, so a smaller disabled image
    // would be read out of range.
    ASSERT_EQ(normal.size(), disabled.size());
    int darkestNormal = 255, darkestDisabled = 255, opaqueNormal = 0, opaqueDisabled = 0;
    for (int y = 0; y < normal.height(); ++y)
      for (int x = 0; x < normal.width(); ++x) {
        const QRgb n = normal.pixel(x, y), d = disabled.pixel(x, y);
        opaqueNormal = std::max(opaqueNormal, qAlpha(n));
        opaqueDisabled = std::max(opaqueDisabled, qAlpha(d));
        // Faint edge pixels of the normal icon are ignored. The disabled one counts every visible
        // pixel, because its alpha may be at most half: with 255 normally the limit is 127, which
        // would never pass a test for more than 128.
        if (qAlpha(n) > 128) darkestNormal = std::min(darkestNormal, qGray(n));
        if (qAlpha(d) > 0) darkestDisabled = std::min(darkestDisabled, qGray(d));
      }
    EXPECT_LE(opaqueDisabled, opaqueNormal / 2);
    EXPECT_GE(darkestDisabled, 120);  // mid grey at the darkest, scaled edges included
    EXPECT_LT(darkestNormal, darkestDisabled);
  }
  EXPECT_GE(checked, 20);
  EXPECT_TRUE(qobject_cast<QWidget*>(window->Component(Widget::SBOpen))->isEnabled());  // built, and ready
}

// "Open dumps folder" hands the folder to xdg-open; when nothing could show it, a red line says so.
TEST_F(FirstUse, OpeningTheDumpsFolderWithoutAFileManagerSaysSo) {
  Start();
  // Copied into a string before setenv changes the environment, so that the old value can be put
  // back at the end.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string bin = dir.File("bin");
  fs::create_directory(bin);
  const std::string folder = dir.File("DumpsBackup");
  // The successful case must run first: the log keeps its lines, so a message from the failing
  // case would still be found by the check that expects none.
  const struct {
    const char* exitStatus;  // of the xdg-open found first on the path
    bool reported;
  } cases[] = {{"0", false}, {"3", true}};
  for (const auto& c : cases) {
    test::WriteFile(bin + "/xdg-open", std::string("#!/bin/sh\nexit ") + c.exitStatus + "\n");
    // The script needs the execute permission to be started at all. Its folder goes in front of
    // the old path, so it is found before an installed xdg-open.
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    qobject_cast<QAction*>(window->Component(Widget::MmOpenDir))->trigger();
    const std::string line = "The folder could not be opened: " + folder;
    TColor color = 0;
    if (c.reported) {
      EXPECT_TRUE(WaitFor([&] { return Logged(window->Log(), line, &color); })) << c.exitStatus;
      EXPECT_EQ(color, clRed);
    } else {
      // An absent line cannot be waited for, so a late message gets half a second to turn up
      // before the check.
      QTest::qWait(500);
      EXPECT_FALSE(Logged(window->Log(), line)) << window->Log().Text();
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise still find the
  // fake xdg-open.
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace fennark
