// Dump files and the search bar in the real window on the offscreen platform, with the simulated
// 24C02 keeping to real time: the Open and Save As dialogs answered as a
// user answers them, the recent files of the File menu, drops on the hex view, the search bar
// driven by its keys, and the undo item and button.

#include "shell/ui/main_window.h"

#include "buffer/intel_hex.h"
#include "buffer/ui/hex_editor.h"
#include "support/file_drop.h"
#include "support/modal_script.h"
#include "shell/language.h"
#include "sim_window.h"
#include "support/noise.h"
#include "support/qt_app.h"
#include "support/widget_print.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fennark {
namespace {

using test::Choose;
using test::Click;
using test::Drop;
using test::ModalScript;
using test::WaitFor;

constexpr std::size_t kChipSize = 256;  // the 24C02

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class FilesAndSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir.File("chip.img"), Text(testing::Noise(kChipSize, 7)));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
    sim.Start(dir, "--sim=24C02:" + dir.File("chip.img"));
    window = sim.window.get();
    ASSERT_NE(window, nullptr);
    // Active, as on a desktop: the window's shortcuts (Ctrl+F, Ctrl+Z) reach it.
    ASSERT_TRUE(test::ShowFocused(*window));
  }
  void TearDown() override { sim.Stop(); }

  // The index of the first log line from `from` on that starts with prefix, -1 when none does.
  int Line(const std::string& prefix, int from = 0) const {
    return test::FindLine(window->Log(), prefix, static_cast<std::size_t>(from));
  }
  int LineCount() const { return static_cast<int>(window->Log().Lines().size()); }

  QAction* Action(fennark::Widget name) const { return qobject_cast<QAction*>(window->Component(name)); }
  QWidget* Control(fennark::Widget name) const { return qobject_cast<QWidget*>(window->Component(name)); }
  QLineEdit* FindEdit() const { return qobject_cast<QLineEdit*>(window->Component(Widget::EdFind)); }
  const HexDocument& View() const { return window->Context().Hex(); }
  std::vector<std::uint8_t> ViewBytes() const { return {View().Data(), View().Data() + View().DataSize()}; }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    test::WriteFile(dir.File(name), Text(bytes));
    return dir.File(name);
  }

  // File > Open (or Save As) with the filter at position and the path, as a user answers the
  // dialog; further steps answer what comes up after it. editsMayGo: No to the question about
  // the modified buffer that comes first.
  void Run(fennark::Widget action, int position, const std::string& path, std::vector<ModalScript::Step> more = {},
           QString* startedIn = nullptr, bool editsMayGo = false) {
    std::vector<ModalScript::Step> steps = {Choose(position, QString::fromStdString(path), startedIn)};
    if (editsMayGo) steps.insert(steps.begin(), Click(QMessageBox::No));
    steps.insert(steps.end(), more.begin(), more.end());
    const std::size_t expected = steps.size();
    ModalScript script(std::move(steps));
    Action(action)->trigger();
    EXPECT_EQ(script.Done(), expected) << action << " " << path;
  }
  void Open(int position, const std::string& path, QString* startedIn = nullptr) {
    Run(Widget::MmFopen, position, path, {}, startedIn);
  }

  // Types into the hex view at the cursor, as the user edits a byte.
  void TypeInHexView(const char* digits) {
    window->Hex().setFocus();
    QTest::keyClicks(&window->Hex(), digits);
  }

  // The File menu as the user opens it (its items are made then), closed again.
  void OpenFileMenu() {
    auto* file = qobject_cast<QMenu*>(window->Component(Widget::mFile));
    file->popup(window->mapToGlobal(QPoint(0, 0)));
    QTest::qWait(10);
    file->close();
  }

  // Enter in the search edit; the text of the message box it brought up, if any.
  QString PressEnterInFindEdit() {
    QString box;
    ModalScript script({Click(QMessageBox::Ok, &box)});
    QTest::keyClick(FindEdit(), Qt::Key_Return);
    QTest::qWait(20);
    if (!box.isEmpty()) {
      // The box has gone: the window is the active one again, as a window manager makes it.
      window->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    return box;
  }
  void SelectSearchMode(int mode) {
    auto* kind = qobject_cast<QComboBox*>(window->Component(Widget::CBSearch));
    kind->setFocus();
    QTest::keyClick(kind, mode == 1 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(kind->currentIndex(), mode);
  }
  void TypeSearch(const char* keys) {
    FindEdit()->setFocus();
    QTest::keyClicks(FindEdit(), keys);
  }

  test::TempFolder dir;
  test::SimWindow sim;
  TFMain* window = nullptr;
};

TEST_F(FilesAndSearch, OpenReadsByTheChosenFilterAndWarnsOfAnotherSize) {
  const struct {
    const char* name;
    std::size_t size;
    bool warned;
  } sizes[] = {{"exact.bin", kChipSize, false}, {"long.bin", kChipSize + 1, true}, {"short.bin", kChipSize - 1, true}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = testing::Noise(c.size, static_cast<std::uint32_t>(c.size));
    const int from = LineCount();
    Open(0, Write(c.name, bytes));
    const int loaded = Line(std::string("Loaded file ") + c.name + " " + std::to_string(c.size) + " bytes", from);
    ASSERT_GE(loaded, 0);
    const int warning = Line("File size differs from size of the device!", from);
    EXPECT_EQ(warning >= 0, c.warned);
    if (c.warned) {
      EXPECT_EQ(test::LineAt(window->Log(), warning).color, clRed);
    }
    ASSERT_EQ(View().DataSize(), kChipSize);
    const std::size_t common = std::min(c.size, kChipSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + common, View().Data()));
  }

  // A .BRG file is read as BRG under Binary, Bin + Register Files and All Files.
  const std::vector<std::uint8_t> brg = testing::Noise(kChipSize + 3, 99);
  const std::string brgPath = Write("dump.Brg", brg);
  for (const int position : {0, 3, 4}) {
    SCOPED_TRACE(position);
    window->Context().Buffer().StatReg1 = 0;
    const int from = LineCount();
    Open(position, brgPath);
    EXPECT_EQ(ViewBytes(), brg);
    EXPECT_EQ(window->Context().Buffer().StatReg1, brg[kChipSize]);
    EXPECT_EQ(window->Context().Buffer().StatReg3, brg[kChipSize + 2]);
    EXPECT_EQ(Line("File size differs", from), -1);
  }

  // Intel HEX is read as such under its filter, as raw bytes under All Files.
  std::vector<std::uint8_t> image = testing::Noise(kChipSize, 5);
  ASSERT_EQ(WriteIntelHex(dir.File("dump.hex").c_str(), image.data(), kChipSize), 1);
  Open(2, dir.File("dump.hex"));
  EXPECT_EQ(ViewBytes(), image);
  Open(4, dir.File("dump.hex"));
  const std::string hexText = test::ReadFile(dir.File("dump.hex"));
  EXPECT_TRUE(std::equal(View().Data(), View().Data() + kChipSize, hexText.begin())) << "raw: the file's text";
  EXPECT_EQ(window->Context().Buffer().CurrentFileExt, ".HEX");
}

TEST_F(FilesAndSearch, TheOpenDialogStartsInTheFilesFolderAndListsNamesOfEitherCase) {
  std::filesystem::create_directory(dir.File("dumps"));
  const std::string lower = Write("dumps/lower.bin", testing::Noise(kChipSize, 1));
  Write("dumps/UPPER.BIN", testing::Noise(kChipSize, 2));
  Write("dumps/other.hex", testing::Noise(kChipSize, 3));

  QString startedIn;
  Open(0, lower, &startedIn);
  EXPECT_EQ(startedIn.toStdString(), dir.File("DumpsBackup")) << "no file yet: the dump folder";

  QStringList listed;
  ModalScript script({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    startedIn = dialog->directory().absolutePath();
    dialog->selectNameFilter(dialog->nameFilters().at(0));  // "Binary  (*.BIN)"
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    WaitFor([&] {
      listed.clear();
      for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
        listed << list->model()->index(r, 0, list->rootIndex()).data().toString();
      return listed.size() >= 2;
    }, std::chrono::seconds(10));
    dialog->reject();
  }});
  Action(Widget::MmFopen)->trigger();
  EXPECT_EQ(script.Done(), 1u);
  EXPECT_EQ(startedIn.toStdString(), dir.File("dumps")) << "the current file's folder";
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"UPPER.BIN", "lower.bin"}));
  EXPECT_EQ(View().Data()[0], testing::Noise(kChipSize, 1)[0]) << "a cancelled dialog loads nothing";
}

TEST_F(FilesAndSearch, RecentFilesTenNewestFirstARepeatInOtherCaseIsAnotherFile) {
  OpenFileMenu();
  EXPECT_FALSE(Action(Widget::MmSep1)->isVisible());
  EXPECT_FALSE(qobject_cast<QMenu*>(window->Component(Widget::MmHistory))->menuAction()->isVisible());

  std::vector<std::string> paths;
  for (int i = 0; i < 11; ++i) paths.push_back(Write("f" + std::to_string(i) + ".bin", testing::Noise(kChipSize, 50 + i)));
  for (const std::string& p : paths) Open(0, p);
  const std::vector<std::string>& list = window->Context().Buffer().HistoryList;
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), paths[10]);
  EXPECT_EQ(list.back(), paths[1]) << "the 11th file pushed the oldest out";

  Open(0, paths[5]);  // already listed: keeps its place
  EXPECT_EQ(list[5], paths[5]);
  const std::string other = Write("F5.BIN", testing::Noise(kChipSize, 77));
  Open(0, other);
  EXPECT_EQ(list.front(), other) << "the same name in other case is another file";
  EXPECT_EQ(list.back(), paths[2]);

  OpenFileMenu();
  EXPECT_TRUE(Action(Widget::MmSep1)->isVisible());
  EXPECT_TRUE(qobject_cast<QMenu*>(window->Component(Widget::MmHistory))->menuAction()->isVisible());
  for (int i = 0; i < 10; ++i) {
    QAction* item = Action(HistItem(i));
    EXPECT_TRUE(item->isVisible()) << i;
    EXPECT_EQ(item->text().toStdString(), "&" + std::to_string(i) + ": " + list[static_cast<std::size_t>(i)]);
  }

  // An item loads its file and leaves the order as it is.
  const std::vector<std::string> before = list;
  Action(HistItem(3))->trigger();
  EXPECT_EQ(ViewBytes(), testing::Noise(kChipSize, 50 + 8));  // list[3] is f8.bin
  EXPECT_EQ(list, before);
  EXPECT_EQ(window->Context().Buffer().CurrentFileName, paths[8]);
}

TEST_F(FilesAndSearch, ADropOpensTheFirstFileByItsExtensionAndNothingWhileAWorkerRuns) {
  QWidget* viewport = window->Hex().viewport();
  EXPECT_TRUE(viewport->acceptDrops()) << "taken from the start";
  const std::string first = Write("first.bin", testing::Noise(kChipSize, 11));
  const std::string second = Write("second.bin", testing::Noise(kChipSize, 12));
  ASSERT_TRUE(Drop(viewport, {QUrl::fromLocalFile(QString::fromStdString(first)),
                              QUrl::fromLocalFile(QString::fromStdString(second))}));
  EXPECT_EQ(ViewBytes(), testing::Noise(kChipSize, 11));
  EXPECT_EQ(window->Context().Buffer().HistoryList, std::vector<std::string>{first});
  EXPECT_EQ(window->Context().Buffer().CurrentFileName, first);

  const std::vector<std::uint8_t> brg = testing::Noise(kChipSize + 3, 13);
  ASSERT_TRUE(Drop(viewport, {QUrl::fromLocalFile(QString::fromStdString(Write("regs.BRG", brg)))}));
  EXPECT_EQ(ViewBytes(), brg) << "read as BRG";

  Action(Widget::MmRead)->trigger();  // the worker runs until its end is handled here
  ASSERT_TRUE(window->Context().Operation().WorkerRunning);
  Drop(viewport, {QUrl::fromLocalFile(QString::fromStdString(second))});
  EXPECT_EQ(window->Context().Buffer().HistoryList.size(), 2u);
  ASSERT_TRUE(WaitFor([&] { return Line("Reading completed,") >= 0; }));
  EXPECT_EQ(ViewBytes(), testing::Noise(kChipSize, 7)) << "the chip's bytes, not the dropped file's";
}

TEST_F(FilesAndSearch, SaveAsAfterAnEditWritesEachFormatAndKeepsTheAutoSaveFormat) {
  Action(Widget::MmBrg)->trigger();  // the automatic copy's format, which Save As must leave alone
  const std::vector<std::uint8_t> image = ViewBytes();
  const struct {
    int position;
    const char* ext;
    bool stillModified;  // an Intel HEX copy leaves the buffer marked
  } formats[] = {{0, ".BIN", false}, {1, ".HEX", true}, {2, ".BRG", false}};
  std::uint8_t digit = 1;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.ext);
    window->Hex().Document().SetCursorPos(0x10);
    const char keys[] = {static_cast<char>('0' + digit), static_cast<char>('0' + digit), 0};
    TypeInHexView(keys);
    ASSERT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));
    Run(Widget::MmFsave, f.position, dir.File("out"));
    std::vector<std::uint8_t> expected = image;
    expected[0x10] = static_cast<std::uint8_t>(digit * 0x11);
    std::vector<std::uint8_t> saved;
    if (f.position == 1) {
      std::vector<std::uint8_t> read(IntelHexImageSize, 0xFF);
      std::uint32_t copied = 0;
      ASSERT_EQ(ReadIntelHex(dir.File("out.HEX").c_str(), read.data(), &copied), 1);
      saved.assign(read.begin(), read.begin() + copied);
    } else {
      saved = Bytes(test::ReadFile(dir.File(std::string("out") + f.ext)));  // an I2C chip's BRG: the image alone
    }
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(window->PanelText(1).isEmpty(), !f.stillModified);
    EXPECT_EQ(window->Context().Buffer().AutoSaveFormat, 1);
    EXPECT_TRUE(window->Checked(Widget::MmBrg));
    ++digit;
  }
}

TEST_F(FilesAndSearch, SaveAsAsksBeforeReplacingTheFileItWrites) {
  const std::string target = Write("kept.BIN", {1, 2, 3});
  // The name chosen exists: the dialog asks. The name without the extension: the window asks
  // about the file the extension makes.
  for (const std::string& chosen : {target, dir.File("kept")}) {
    SCOPED_TRACE(chosen);
    QString question;
    Run(Widget::MmFsave, 0, chosen, {Click(QMessageBox::No, &question)});
    EXPECT_TRUE(question.contains(QStringLiteral("kept.BIN already exists"))) << question.toStdString();
    EXPECT_EQ(test::ReadFile(target), std::string("\x01\x02\x03")) << "No keeps the file";
  }
  Run(Widget::MmFsave, 0, dir.File("kept"), {Click(QMessageBox::Yes)});
  EXPECT_EQ(Bytes(test::ReadFile(target)), ViewBytes());
}

TEST_F(FilesAndSearch, TheSearchBarFindsAgainStartsAtTheCursorAndEndsAtTheChip) {
  std::vector<std::uint8_t> bytes(kChipSize + 3, 0);
  std::copy_n("ABCabc", 6, bytes.begin());
  std::copy_n("abc", 3, bytes.begin() + 100);
  bytes[200] = 0x0A;
  bytes[254] = 'a';
  bytes[255] = 'b';
  bytes[256] = 'c';  // the first register byte: "abc" would end behind the chip
  Open(3, Write("search.brg", bytes));
  ASSERT_EQ(View().DataSize(), kChipSize + 3);

  QWidget* find = Control(Widget::SBFind);
  QAction* clear = Action(Widget::MyButton);
  EXPECT_FALSE(find->isEnabled());
  EXPECT_FALSE(clear->isVisible());

  // Hexadecimal: the keys are filtered and upper-cased; "0A1" searches 0x0A alone.
  TypeSearch("0ag1");
  EXPECT_EQ(FindEdit()->text(), QStringLiteral("0A1"));
  EXPECT_TRUE(find->isEnabled());
  EXPECT_TRUE(clear->isVisible());
  EXPECT_TRUE(PressEnterInFindEdit().isEmpty());
  EXPECT_EQ(View().SelStart(), 200u);
  EXPECT_EQ(View().SelCount(), 1u);
  EXPECT_EQ(window->PanelText(2), QStringLiteral("Offset 0x0C8"));

  // A single digit searches nothing and says nothing.
  clear->trigger();
  EXPECT_TRUE(FindEdit()->text().isEmpty());
  EXPECT_FALSE(find->isEnabled());
  TypeSearch("4");
  EXPECT_TRUE(PressEnterInFindEdit().isEmpty());
  EXPECT_EQ(View().SelStart(), 200u);

  // Pasted text passes the same filter as typed keys.
  QGuiApplication::clipboard()->setText(QStringLiteral("0a 1b,zz"));
  clear->trigger();
  FindEdit()->setFocus();
  QTest::keyClick(FindEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(FindEdit()->text(), QStringLiteral("0A1B"));

  // The mode change empties the edit and puts the cursor on 0, so a match at 0 is found.
  SelectSearchMode(1);
  EXPECT_TRUE(FindEdit()->text().isEmpty());
  EXPECT_EQ(View().GetCursorPos(), 0u);
  EXPECT_EQ(View().SelCount(), 0u);
  TypeSearch("AB");
  EXPECT_TRUE(PressEnterInFindEdit().isEmpty());
  EXPECT_EQ(View().SelStart(), 0u);
  EXPECT_EQ(View().SelEnd(), 1u);

  // Exact case, and again behind each find until the end of the chip's image.
  clear->trigger();
  TypeSearch("abc");
  const struct {
    std::size_t start;  // 0: not found
  } finds[] = {{3}, {100}, {0}};
  for (const auto& f : finds) {
    const QString box = PressEnterInFindEdit();
    if (f.start) {
      EXPECT_TRUE(box.isEmpty()) << box.toStdString();
      EXPECT_EQ(View().SelStart(), f.start);
      EXPECT_EQ(View().SelEnd(), f.start + 2);
    } else {
      EXPECT_EQ(box, QStringLiteral("abc Не найдено.")) << "the match in the register bytes does not count";
    }
  }

  // Ctrl+F from the hex view: the edit takes the keys, its text selected to be typed over.
  window->Hex().setFocus();
  QTest::keyClick(&window->Hex(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(FindEdit()->hasFocus());
  EXPECT_EQ(FindEdit()->selectedText(), QStringLiteral("abc"));
  // A text that happens to be the placeholder is emptied when the edit is entered.
  FindEdit()->setText(QString::fromUtf8(BufferCommands::kFindPlaceholder));
  window->Hex().setFocus();
  FindEdit()->setFocus();
  EXPECT_TRUE(FindEdit()->text().isEmpty());
}

TEST_F(FilesAndSearch, TheUsualKeysStandBesideTheirItemsAndWorkFromTheHexView) {
  const struct {
    Widget item;
    QKeySequence keys;
  } items[] = {{Widget::MmFopen, QKeySequence(Qt::CTRL | Qt::Key_O)},
               {Widget::MmFsave, QKeySequence(Qt::CTRL | Qt::Key_S)},
               {Widget::MmUndo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
               {Widget::MmSearch, QKeySequence(Qt::CTRL | Qt::Key_F)},
               {Widget::MmSearchNext, QKeySequence(Qt::Key_F3)}};
  for (const auto& i : items) {
    ASSERT_NE(Action(i.item), nullptr) << i.item;
    EXPECT_EQ(Action(i.item)->shortcut(), i.keys) << i.item;
  }
  EXPECT_EQ(Action(Widget::MmSearchNext)->text(), QStringLiteral("Search &Again"));

  // Ctrl+O and Ctrl+S bring up their dialogs.
  for (const auto& [key, mode] : {std::pair{Qt::Key_O, QFileDialog::AcceptOpen}, std::pair{Qt::Key_S, QFileDialog::AcceptSave}}) {
    bool shown = false;
    ModalScript script({[&, mode = mode](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      shown = dialog->acceptMode() == mode;
      dialog->reject();
    }});
    window->Hex().setFocus();
    QTest::keyClick(&window->Hex(), key, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return script.Done() == 1; })) << key;
    EXPECT_TRUE(shown) << key;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // F3 with nothing to search for goes to the search edit; with a text it finds the next match
  // behind the last, from wherever the focus is.
  std::vector<std::uint8_t> bytes(kChipSize, 0);
  std::copy_n("xyz", 3, bytes.begin() + 10);
  std::copy_n("xyz", 3, bytes.begin() + 90);
  Open(0, Write("twice.bin", bytes));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  window->Hex().setFocus();
  QTest::keyClick(&window->Hex(), Qt::Key_F3);
  EXPECT_TRUE(FindEdit()->hasFocus());
  SelectSearchMode(1);
  TypeSearch("xyz");
  for (const std::size_t at : {10u, 90u}) {
    window->Hex().setFocus();
    QTest::keyClick(&window->Hex(), Qt::Key_F3);
    EXPECT_EQ(View().SelStart(), at);
    EXPECT_EQ(View().SelCount(), 3u);
  }
}

TEST_F(FilesAndSearch, UndoItemAndButtonFollowTheViewAndCtrlZWorksFromTheLog) {
  QAction* item = Action(Widget::MmUndo);
  QWidget* button = Control(Widget::SBUndo);
  auto undoable = [&] {
    EXPECT_EQ(item->isEnabled(), button->isEnabled());
    return item->isEnabled();
  };
  const std::uint8_t first = View().Data()[0];
  EXPECT_FALSE(undoable());
  TypeInHexView("5A");
  EXPECT_TRUE(undoable());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(View().Data()[0], first);
  EXPECT_FALSE(undoable());

  // From the log and from the search edit, Ctrl+Z undoes the view's edit.
  for (const Widget focus : {Widget::RELog, Widget::EdFind}) {
    SCOPED_TRACE(focus);
    window->Hex().Document().SetCursorPos(0);
    TypeInHexView("5A");
    ASSERT_TRUE(undoable());
    QWidget* w = Control(focus);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View().Data()[0], first);
    EXPECT_FALSE(undoable());
  }

  TypeInHexView("5A");
  ASSERT_TRUE(undoable());
  Run(Widget::MmFopen, 0, Write("loaded.bin", testing::Noise(kChipSize, 3)), {}, nullptr, /*editsMayGo=*/true);
  EXPECT_FALSE(undoable()) << "a load takes the edits";
}

// What a new user does first: a 256-byte BIN through File > Open, a search for its last two
// bytes, Save As Intel HEX, and that HEX opened again.
TEST_F(FilesAndSearch, ANewUserOpensABinSearchesSavesItAsHexAndOpensTheHex) {
  std::vector<std::uint8_t> dump = testing::Noise(kChipSize, 2024);
  dump[254] = 0xC0;
  dump[255] = 0xDE;
  for (std::size_t i = 0; i + 1 < 254; ++i)
    if (dump[i] == 0xC0 && dump[i + 1] == 0xDE) dump[i] = 0;
  Open(0, Write("first.bin", dump));
  ASSERT_EQ(ViewBytes(), dump);

  TypeSearch("c0de");
  EXPECT_TRUE(PressEnterInFindEdit().isEmpty());
  EXPECT_EQ(View().SelStart(), 254u);
  EXPECT_EQ(View().SelEnd(), 255u);

  Run(Widget::MmFsave, 1, dir.File("first"));
  ASSERT_TRUE(std::filesystem::exists(dir.File("first.HEX")));
  Open(0, Write("other.bin", testing::Noise(kChipSize, 1)));
  ASSERT_NE(ViewBytes(), dump);
  Open(2, dir.File("first.HEX"));
  EXPECT_EQ(ViewBytes(), dump);
}

}  // namespace
}  // namespace fennark
