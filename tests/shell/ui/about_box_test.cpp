// The about box on the offscreen platform, its system lines read from fixture files.

#include "shell/ui/about_box.h"

#include "shell/versions.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennark {
namespace {

// Takes the addresses the box asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() {
    // Qt finds the method by its name at run time, so renaming Open means changing this string
    // too.
    for (const char* scheme : {"mailto", "https"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  // The handlers are registered for the whole process. Left in place, they would point at a
  // destroyed object when a later test opens a link.
  ~UrlCatcher() override {
    for (const char* scheme : {"mailto", "https"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  // Q_INVOKABLE makes the method visible to that lookup by name. FullyEncoded keeps the %20 in the
  // subject, so the tests compare the exact address.
  Q_INVOKABLE void Open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }

  std::vector<std::string> opened;
};

// Builds the box from fixture files and fixed version texts, so the expected lines do not depend
// on the machine that runs the test.
class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir.File("os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    test::WriteFile(dir.File("cpuinfo"), "processor\t: 0\nmodel name\t: " + longName + "\n");
    // No meminfo: that fixture is missing.
  }

  TAboutBoxInputs Inputs(int lang) {
    TAboutBoxInputs in;
    in.sources.osReleaseFiles = {dir.File("os-release")};
    in.sources.cpuInfoFile = dir.File("cpuinfo");
    in.sources.memInfoFile = dir.File("meminfo");
    in.sources.kernelRelease = "6.1.0-18-amd64";
    in.sources.machine = "x86_64";
    in.program = {"07.08.2026.1", "1.0.26.11724", "simulated adapter with 24C02"};
    in.supportEmail = "support@fennark.test";
    in.downloadPageUrl = "https://www.fennark.test/download";
    in.interfaceLang = lang;
    // The callback captures the fixture and only counts, so no real update check starts. A box
    // made from these inputs must not outlive the fixture.
    in.checkForUpdates = [this] { ++checks; };
    return in;
  }

  // Splits at paragraph breaks, not at the places where the view wraps, so the 300 character
  // processor name still counts as one line.
  std::vector<std::string> MemoLines(const TAboutBox& box) const {
    std::vector<std::string> out;
    for (const QString& line : box.Memo1->toPlainText().split(QLatin1Char('\n'))) out.push_back(line.toStdString());
    return out;
  }

  test::TempFolder dir;
  // The two halves use different letters, so a name cut at either end or in the middle shows in
  // the comparison.
  const std::string longName = std::string(150, 'A') + std::string(150, 'B');  // 300 characters
  int checks = 0;
};

TEST_F(AboutBox, ShowsEverySystemLineInOrderFromTheSources) {
  TAboutBox box(Inputs(1));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.windowTitle(), "About Fennark");
  EXPECT_EQ(box.size(), QSize(TAboutBox::kClientWidth, TAboutBox::kClientHeight));
  EXPECT_EQ(box.ProductName->text(), "Fennark Programmer");
  EXPECT_EQ(box.Version->text().toStdString(), "Version " + ProgramFileVersion());
  const std::vector<std::string> expected = {
      "Debian GNU/Linux 12 (bookworm), 64-bit (kernel 6.1.0-18-amd64)",
      "",
      "Processor: " + longName + "; ",
      "",
      "RAM: unknown",
      "Swap: unknown",
      "ChipList.dat version: 07.08.2026.1",
      "",
      "libusb-1.0 Information:",
      "File Version: 1.0.26.11724",
      "Adapter in use: simulated adapter with 24C02",
  };
  EXPECT_EQ(MemoLines(box), expected);
  EXPECT_TRUE(box.Memo1->isReadOnly());
}

// Language 1 alone gives English buttons. 0, the unset value -1 and the unknown 2 all give Russian
// ones, and the window title is the same for each.
TEST_F(AboutBox, EnglishButtonsOnlyForLanguageOne) {
  struct Case {
    int lang;
    const char* update;
    const char* close;
  };
  for (const Case c : {Case{1, "Check for updates", "Close"}, Case{0, "Проверить обновления", "Закрыть"},
                       Case{-1, "Проверить обновления", "Закрыть"}, Case{2, "Проверить обновления", "Закрыть"}}) {
    TAboutBox box(Inputs(c.lang));
    EXPECT_EQ(box.ChUpdButton->text().toStdString(), c.update) << c.lang;
    EXPECT_EQ(box.OKButton->text().toStdString(), c.close) << c.lang;
    EXPECT_EQ(box.windowTitle(), "About Fennark");
  }
}

TEST_F(AboutBox, TheLinksOpenTheirAddressesAndAnAddressNotSetShowsNoLink) {
  // Declared before the boxes, so it is destroyed after them and catches whatever they open.
  UrlCatcher catcher;
  {
    TAboutBox box(Inputs(1));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.Comments->isVisible());
    EXPECT_EQ(box.Comments->text(), "support@fennark.test");
    EXPECT_TRUE(box.Url->isVisible());
    // The label shows just the host, while a click opens the full page address.
    EXPECT_EQ(box.Url->text(), "www.fennark.test");
    EXPECT_EQ(box.Url->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(box.Comments, Qt::LeftButton);
    QTest::mouseClick(box.Url, Qt::LeftButton);
    EXPECT_EQ(catcher.opened, (std::vector<std::string>{"mailto:support@fennark.test?subject=Fennark%20Programmer",
                                                        "https://www.fennark.test/download"}));
  }
  catcher.opened.clear();
  TAboutBoxInputs none = Inputs(1);
  none.supportEmail.clear();
  none.downloadPageUrl.clear();
  TAboutBox box(std::move(none));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_FALSE(box.Comments->isVisible());
  EXPECT_FALSE(box.Url->isVisible());
  // A hidden label cannot be clicked, so the handlers are called directly. With no address set
  // they must return without opening anything.
  box.CommentsClick();
  box.UrlClick();
  EXPECT_TRUE(catcher.opened.empty());
}

// Two clicks must reach the callback twice, so the button is neither disabled nor does it close
// the box. Only the OK button ends the dialog, with Accepted as its result.
TEST_F(AboutBox, TheUpdateButtonAsksForACheckAndTheBoxStaysOpen) {
  TAboutBox box(Inputs(1));
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::mouseClick(box.ChUpdButton, Qt::LeftButton);
  QTest::mouseClick(box.ChUpdButton, Qt::LeftButton);
  EXPECT_EQ(checks, 2);  // the check itself ignores a click while it runs
  EXPECT_TRUE(box.isVisible());
  QTest::mouseClick(box.OKButton, Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(AboutBoxVersion, TheFileVersionIsTheBuilds) {
  EXPECT_EQ(TAboutBox::VersionInfoString("FileVersion"), ProgramFileVersion());
  EXPECT_EQ(TAboutBox::VersionInfoString("LegalTrademarks"), "");
}

}  // namespace
}  // namespace fennark

#include "about_box_test.moc"
