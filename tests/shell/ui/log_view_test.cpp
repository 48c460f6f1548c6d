/*
 * Checks the log view against the model it displays: lines printed into a LogModel must appear in
 * a RELog as coloured text blocks, and clearing the view must empty the model too. Most tests
 * share a fixture with one model, one focused view and a fake save dialog that the view owns and
 * the test watches through a plain pointer. The fake records each request and returns a prepared
 * path, so saving runs without a real dialog but writes real files. Menu actions are triggered
 * directly, while shortcuts are sent as key presses to a window with a second field.
 */
#include "shell/ui/log_view.h"

#include "support/temp_folder.h"
#include "support/qt_app.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fennark {
namespace {

// Answers the save dialog as the test says and keeps what the log asked.
class FakeSaveDialog : public LogSaveDialog {
 public:
  // The path handed back to the view; left empty, it acts as a cancelled dialog.
  QString answer;
  std::vector<Settings> asked;
  std::vector<QString> errors;

  QString Execute(QWidget*, const Settings& settings) override {
    asked.push_back(settings);
    return answer;
  }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }
};

// The limits leave room for smoothed glyph edges around the pure colours. Navy has blue at 0x80,
// which is 128 and lies inside the range 90 to 170.
bool IsRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool IsNavy(QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 90 && qBlue(p) < 170; }

template <typename Pred>
int CountPixels(const QImage& image, Pred pred) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += pred(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// Object names do not change with the language, so they can identify the entries and their order.
std::vector<QString> ActionNames(const QMenu* menu) {
  std::vector<QString> names;
  for (const QAction* a : menu->actions()) names.push_back(a->objectName());
  return names;
}

class RELogTest : public ::testing::Test {
 protected:
  LogModel model;
  // Declared after model because it is built on it; members are destroyed in reverse, so the view
  // goes first.
  RELog view{model};
  FakeSaveDialog* dialog = nullptr;

  void SetUp() override {
    auto fake = std::make_unique<FakeSaveDialog>();
    // The pointer is taken before ownership moves to the view, and stays valid as long as the view
    // keeps this dialog.
    dialog = fake.get();
    view.SetSaveDialog(std::move(fake));
    view.resize(350, 200);
    ASSERT_TRUE(test::ShowFocused(view));
  }

  // The state is read while the menu is open, so that whatever is updated on opening counts.
  // popup() returns at once, where exec() would block.
  bool CopyOffered() {
    view.PMLog()->popup(QPoint(0, 0));
    const bool enabled = view.Cpy()->isEnabled();
    view.PMLog()->hide();
    return enabled;
  }
};

TEST_F(RELogTest, ShowsLinesInTheirColours) {
  // A line break splits one call into two lines, and an empty text still makes a line. The three
  // calls therefore give 2 + 1 + 1 = 4 blocks.
  model.PrintLog("CH341 programmer detected,\nI2C bus frequency 100KHz", clNavy);
  model.PrintLog("", clNavy);
  model.PrintLog("Error in block", clRed, 4096);
  const QTextDocument* doc = view.document();
  ASSERT_EQ(doc->blockCount(), 4);
  ASSERT_EQ(model.Lines().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const LogLine& line = model.Lines()[static_cast<std::size_t>(i)];
    const QTextBlock block = doc->findBlockByNumber(i);
    EXPECT_EQ(block.text().toStdString(), line.text);
    // An empty block has no text fragment, so there is no colour to read from it.
    if (!line.text.empty()) {
      const QColor expected = line.color == clRed ? QColor(0xFF, 0, 0) : QColor(0, 0, 0x80);
      EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), expected) << i;
    }
  }
  // The number passed along with the text is appended in decimal and as six hex digits: 4096 is
  // 0x001000.
  EXPECT_EQ(doc->findBlockByNumber(3).text(), "Error in block 4096 (0x001000)");
  // The document's formats alone do not prove what is painted, so the rendered view is searched
  // for both colours as well.
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_GT(CountPixels(shot, IsRed), 0);
  EXPECT_GT(CountPixels(shot, IsNavy), 0);
  EXPECT_EQ(view.palette().color(QPalette::Text), QColor(0, 0, 0x80));
  EXPECT_TRUE(QFontInfo(view.font()).fixedPitch());
  EXPECT_EQ(view.font().pointSize(), 9);
  EXPECT_TRUE(view.isReadOnly());

  // A view made for a log that already has lines shows them.
  LogModel earlier;
  earlier.PrintLog("ChipList.dat version: 01.02.2024.7", clNavy);
  earlier.PrintLog("second", clRed);
  RELog late(earlier);
  EXPECT_EQ(late.toPlainText(), "ChipList.dat version: 01.02.2024.7\nsecond");
}

TEST_F(RELogTest, NewestLineComesIntoViewAndTheSelectionStays) {
  for (int i = 0; i < 3000; ++i) model.PrintLog("line " + std::to_string(i), i % 2 ? clRed : clNavy);
  QScrollBar* bar = view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  QTextCursor cursor(view.document());
  cursor.setPosition(0);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  view.setTextCursor(cursor);
  bar->setValue(0);
  model.PrintLog("Read done", clNavy);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(view.textCursor().selectedText(), "line 0");
  // 3000 lines and one more: old lines are not dropped to make room.
  EXPECT_EQ(view.document()->blockCount(), 3001);
  // The selection keeps its colours while the log has no focus.
  const QPalette pal = view.palette();
  EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), pal.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(RELogTest, CopyIsOfferedOnlyForASelection) {
  model.PrintLog("alpha", clNavy);
  model.PrintLog("beta", clRed);
  EXPECT_FALSE(CopyOffered());
  for (QAction* a : {view.SelAll(), view.Clr(), view.SavToFl()}) EXPECT_TRUE(a->isEnabled());

  view.SelAll()->trigger();
  EXPECT_TRUE(CopyOffered());
  view.Cpy()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "alpha\nbeta");

  // Moving the cursor without keeping the anchor drops the selection, so Copy must be disabled
  // again.
  view.moveCursor(QTextCursor::End);
  EXPECT_FALSE(CopyOffered());
}

TEST(RELogShortcuts, ActWhileTheLogHasTheFocus) {
  LogModel model;
  QWidget window;
  // The layout hands both widgets to the window, which deletes them. The model is declared before
  // the window and so outlives the log.
  auto* log = new RELog(model);
  auto* edit = new QLineEdit;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(log);
  layout->addWidget(edit);
  auto fake = std::make_unique<FakeSaveDialog>();
  FakeSaveDialog* dialog = fake.get();
  log->SetSaveDialog(std::move(fake));
  ASSERT_TRUE(test::ShowFocused(window));
  model.PrintLog("one", clNavy);
  model.PrintLog("two", clRed);

  // With the focus in the neighbouring field, Delete must not clear the log and the save keys must
  // not open its dialog.
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(model.Lines().size(), 2u);
  EXPECT_TRUE(dialog->asked.empty());

  log->setFocus();
  QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
  // Qt separates the blocks of a selection with a paragraph separator character, whereas the
  // copied text has ordinary line breaks.
  EXPECT_EQ(log->textCursor().selectedText(), QString("one") + QChar::ParagraphSeparator + "two");
  QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "one\ntwo");
  // The fake's answer is still empty, so this counts as a cancel and only the request is checked.
  QTest::keyClick(log, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(dialog->asked.size(), 1u);
  QTest::keyClick(log, Qt::Key_Delete);
  EXPECT_TRUE(model.Lines().empty());
  EXPECT_TRUE(log->document()->isEmpty());

  // The log goes on after a clear.
  model.PrintLog("three", clNavy);
  EXPECT_EQ(log->toPlainText(), "three");
}

TEST_F(RELogTest, SaveWritesTheLogOrSaysWhyNot) {
  test::TempFolder folder;
  // One call gives two lines. In the saved file each of them ends with CR LF, the last one
  // included.
  model.PrintLog("first\nsecond", clNavy);
  test::WriteFile(folder.File("old.txt"), "old content");
  struct Case {
    const char* name;
    std::string path;  // empty: the user cancels
    bool clearFirst;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"new file", folder.File("log.txt"), false, "first\r\nsecond\r\n"},
      {"replaces a file", folder.File("old.txt"), false, "first\r\nsecond\r\n"},
      {"no extension added", folder.File("plain"), false, "first\r\nsecond\r\n"},
      {"cancel", "", false, nullptr},
      {"missing folder", folder.File("missing/log.txt"), false, nullptr},
      {"empty log", folder.File("empty.txt"), true, ""},
  };
  // The empty log has to be the last case, since clearing removes the lines that the others expect
  // to find in their files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clearFirst) view.Clr()->trigger();
    dialog->errors.clear();
    dialog->answer = QString::fromStdString(c.path);
    view.SavToFl()->trigger();
    // Only the missing folder counts as a failure: it has a path but no expected content. A cancel
    // has no path and must stay silent.
    const bool failed = !c.path.empty() && !c.content;
    if (c.content) {
      EXPECT_EQ(test::ReadFile(c.path), c.content);
    } else if (!c.path.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    ASSERT_EQ(dialog->errors.size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_TRUE(dialog->errors[0].contains(QString::fromStdString(c.path)));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("plain.txt")));

  // The dialog's own settings, the same every time.
  ASSERT_EQ(dialog->asked.size(), std::size(cases));
  for (const LogSaveDialog::Settings& s : dialog->asked) {
    EXPECT_EQ(s.title, "Сохранение Log файла");
    EXPECT_EQ(s.fileName, "Fennark_Log.txt");
    EXPECT_EQ(s.filter, "Текстовый файл (*.txt)");
    EXPECT_FALSE(s.folder.endsWith('/'));
    EXPECT_TRUE(QDir(s.folder).exists());
  }
}

TEST_F(RELogTest, PopupItemsAndTheirCaptions) {
  // N8 is the separator, at index 2 between the selection entries and the two that act on the
  // whole log.
  ASSERT_EQ(ActionNames(view.PMLog()), (std::vector<QString>{"SelAll", "Cpy", "N8", "Clr", "SavToFl"}));
  EXPECT_TRUE(view.PMLog()->actions()[2]->isSeparator());
  EXPECT_EQ(view.SelAll()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
  EXPECT_EQ(view.Cpy()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  EXPECT_EQ(view.Clr()->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(view.SavToFl()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  struct Case {
    int language;
    const char* selAll;
    const char* cpy;
    const char* clr;
    const char* savToFl;
  } cases[] = {
      {1, "Select All", "Copy", "Clear", "Save to file"},
      {0, "Выделить все", "Копировать", "Очистить", "Сохранить в файл"},
      {-1, "Выделить все", "Копировать", "Очистить", "Сохранить в файл"},
  };
  // The same view is switched each time, so a change of language must replace captions already
  // set. -1 gives the same Russian captions as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    view.SetLanguage(c.language);
    EXPECT_EQ(view.SelAll()->text(), c.selAll);
    EXPECT_EQ(view.Cpy()->text(), c.cpy);
    EXPECT_EQ(view.Clr()->text(), c.clr);
    EXPECT_EQ(view.SavToFl()->text(), c.savToFl);
  }
}

}  // namespace
}  // namespace fennark
