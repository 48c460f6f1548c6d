// The real main window on the offscreen platform, with a simulated 24C02 behind the library.

#include "shell/ui/main_window.h"

#include "base/ui/widget_style.h"
#include "buffer/crc.h"
#include "buffer/ui/hex_editor.h"
#include "engine/ch341.h"
#include "shell/app/program_link.h"
#include "shell/language.h"
#include "support/temp_folder.h"
#include "shell/ui/log_view.h"
#include "support/qt_app.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace fennark {
namespace {

int FindLine(const LogModel& log, const std::string& prefix) {
  for (std::size_t i = 0; i < log.Lines().size(); ++i)
    if (log.Lines()[i].text.compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}

// Lets the window run until the log has a line that starts with prefix.
bool WaitForLine(TFMain& window, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FindLine(window.Log(), prefix) >= 0) return true;
    QTest::qWait(5);
  }
  return false;
}

// The colour the log box paints line i in.
QColor ShownColor(QObject* logBox, int line) {
  auto* box = qobject_cast<RELog*>(logBox);
  const QTextBlock block = box->document()->findBlockByNumber(line);
  return block.begin().fragment().charFormat().foreground().color();
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    InterfaceLang = -1;
    EscHint = "(Нажмите Esc для отмены операции)";
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    test::WriteFile(dir.File("chip.img"), std::string(image.begin(), image.end()));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");

    TCommandLine commandLine = ParseCommandLine({"--sim=24c02:" + dir.File("chip.img")});
    std::string error, simChip;
    auto link = MakeProgramLink(commandLine, std::string(FENNARK_BIN_DIR) + "/ChipList.dat", &simChip, &error);
    ASSERT_TRUE(link) << error;
    lib = std::make_unique<Ch341>(std::move(link));
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), std::string(FENNARK_BIN_DIR) + "/ChipList.dat",
                     dir.File("DumpsBackup")};
    options.UpdateFileUrl = "file://" + dir.File("none.inf");
    options.StartChip = simChip;
    window = std::make_unique<TFMain>(*lib, std::move(options));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(WaitForLine(*window, "CH341 programmer detected,"));
  }
  void TearDown() override {
    window.reset();
    lib.reset();
  }

  test::TempFolder dir;
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(256);
  std::unique_ptr<Ch341> lib;
  std::unique_ptr<TFMain> window;
};

TEST_F(MainWindow, ReadByItsButtonFillsLogHexViewAndStatusPanels) {
  EXPECT_EQ(window->windowTitle().left(16), QStringLiteral("Fennark version "));
  auto* read = qobject_cast<QToolButton*>(window->Component("SBRead"));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isEnabled());
  EXPECT_TRUE(qobject_cast<QWidget*>(window->Component("SBOpen"))->isEnabled());
  QTest::mouseClick(read, Qt::LeftButton);
  ASSERT_TRUE(WaitForLine(*window, "Check Sum: "));

  const LogModel& log = window->Log();
  const int started = FindLine(log, "Reading...");
  const int completed = FindLine(log, "Reading completed,");
  const int sum = FindLine(log, "Check Sum: ");
  ASSERT_GE(started, 0);
  EXPECT_GT(completed, started);
  EXPECT_GT(sum, completed);
  EXPECT_EQ(log.Lines()[static_cast<std::size_t>(started) + 1].text, "(Press Esc to cancel operation)");
  EXPECT_EQ(log.Lines()[static_cast<std::size_t>(completed)].color, clNavy);
  // The log box shows the lines in their colours.
  QObject* box = window->Component("RELog");
  EXPECT_EQ(ShownColor(box, completed), ToQColor(clNavy));
  window->Logic().PrintLog("an error line", clRed);
  EXPECT_EQ(ShownColor(box, static_cast<int>(log.Lines().size()) - 1), ToQColor(clRed));

  const HexDocument& hex = window->Hex().Document();
  EXPECT_EQ(&hex, &window->Logic().Hex());  // the widget shows the logic's own document
  ASSERT_EQ(hex.DataSize(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), hex.Data()));

  char checksum[80];
  std::snprintf(checksum, sizeof checksum, "Check Sum: CRC16 = 0x%04X, CRC32 = 0x%08X",
                static_cast<unsigned>(CRC16(image.size(), image.data())),
                static_cast<unsigned>(CRC32(image.size(), image.data())));
  EXPECT_EQ(log.Lines()[static_cast<std::size_t>(sum)].text, checksum);
  EXPECT_EQ(window->PanelText(3).toStdString(), checksum);
  EXPECT_EQ(window->PanelText(2), QStringLiteral("Offset 0x00"));
  EXPECT_EQ(window->PanelText(1), QString());
  EXPECT_FALSE(window->LampRed());
  EXPECT_EQ(window->ProgressBar()->maximum(), 8);
  EXPECT_EQ(window->ProgressBar()->value(), 0);
  EXPECT_TRUE(read->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(dir.File("DumpsBackup/24C02.BIN")));
}

TEST_F(MainWindow, EnglishCaptionsAndTheChipsControls) {
  auto* readItem = qobject_cast<QAction*>(window->Component("MmRead"));
  ASSERT_NE(readItem, nullptr);
  EXPECT_EQ(readItem->text(), QStringLiteral("&Read device"));
  EXPECT_EQ(qobject_cast<QWidget*>(window->Component("SBRead"))->toolTip(), QStringLiteral("Read Chip"));
  // An I2C chip: no SPI menu, no SPI panel.
  EXPECT_FALSE(qobject_cast<QMenu*>(window->Component("MmSpi"))->menuAction()->isEnabled());
  EXPECT_FALSE(qobject_cast<QAction*>(window->Component("SpiPanel"))->isVisible());
  EXPECT_TRUE(window->Checked("N0xA0"));
  EXPECT_TRUE(window->Checked("Mm_SPEED_LOW"));
}

TEST_F(MainWindow, AnEditInTheHexViewMarksTheBufferModified) {
  window->Hex().setFocus();
  QTest::keyClicks(&window->Hex(), "AB");
  EXPECT_EQ(window->Logic().Hex().Data()[0], 0xAB);
  EXPECT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));
}

}  // namespace
}  // namespace fennark
