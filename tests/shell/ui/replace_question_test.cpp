// What replaces the buffer, in the real window on the offscreen platform with the simulated
// 24C02: File > Open, a recent file, a drop, a file handed over by a later start and Read first
// ask about unsaved edits with the close's question (Yes saves through Save As, No lets them go,
// Cancel keeps them and starts nothing), and ask nothing of a buffer without edits. A file named
// on the command line or handed over is read by its format, as Open reads it.

#include "shell/ui/main_window.h"

#include "buffer/intel_hex.h"
#include "buffer/ui/hex_editor.h"
#include "shell/language.h"
#include "sim_window.h"
#include "support/file_drop.h"
#include "support/modal_script.h"
#include "support/noise.h"
#include "support/qt_app.h"
#include "support/widget_print.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace fennark {
namespace {

using test::Choose;
using test::Click;
using test::ModalScript;
using test::WaitFor;

constexpr std::size_t kChipSize = 256;  // the 24C02
const std::vector<std::uint8_t> kChip = testing::Noise(kChipSize, 7);

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class WindowFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir.File("chip.img"), Text(kChip));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
  }
  void TearDown() override { sim.Stop(); }

  void Start(const std::string& dumpFile = "") {
    sim.Start(dir, "--sim=24C02:" + dir.File("chip.img"), dumpFile);
    window = sim.window.get();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::ShowFocused(*window));
  }

  QAction* Action(fennark::Widget name) const { return qobject_cast<QAction*>(window->Component(name)); }
  std::vector<std::uint8_t> ViewBytes() const {
    const HexDocument& view = window->Context().Hex();
    return {view.Data(), view.Data() + view.DataSize()};
  }
  bool Modified() const { return window->PanelText(1) == QStringLiteral("Buffer modified!"); }
  bool Undoable() const { return Action(Widget::MmUndo)->isEnabled(); }
  int Lines() const { return static_cast<int>(window->Log().Lines().size()); }
  int Line(const std::string& prefix, int from) const {
    return test::FindLine(window->Log(), prefix, static_cast<std::size_t>(from));
  }

  test::TempFolder dir;
  test::SimWindow sim;
  TFMain* window = nullptr;
};

enum class Path { Open, Recent, Drop, HandOver, Read };
enum class Answer { None, Yes, No, Cancel };  // None: the buffer has no edits, nothing is asked

const char* Name(Path p) {
  static const char* const names[] = {"Open", "recent file", "drop", "hand-over", "Read"};
  return names[static_cast<int>(p)];
}

TEST_F(WindowFiles, EveryPathThatReplacesTheBufferAsksAboutEditsFirst) {
  Start();
  struct Case {
    Path path;
    Answer answer;
  };
  std::vector<Case> cases;
  for (Path p : {Path::Open, Path::Recent, Path::Drop, Path::HandOver, Path::Read})
    for (Answer a : {Answer::Cancel, Answer::Yes, Answer::No, Answer::None}) cases.push_back({p, a});

  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    static const char* const answers[] = {"no edits", "Yes", "No", "Cancel"};
    SCOPED_TRACE(std::string(Name(c.path)) + ", " + answers[static_cast<int>(c.answer)]);
    // What replaces the buffer: a file of its own, or the chip.
    const std::string file = dir.File("dump" + std::to_string(++seed) + ".bin");
    const std::vector<std::uint8_t> incoming = c.path == Path::Read ? kChip : testing::Noise(kChipSize, seed);
    test::WriteFile(file, Text(incoming));
    if (c.path == Path::Recent) window->Context().Buffer().HistoryList = {file};

    if (c.answer != Answer::None) {
      // The user's edit, unlike what comes in.
      window->Hex().Document().SetCursorPos(0);
      window->Hex().setFocus();
      const std::uint8_t typed = static_cast<std::uint8_t>(~incoming[0]);
      char keys[3];
      std::snprintf(keys, sizeof keys, "%02X", typed);
      QTest::keyClicks(&window->Hex(), keys);
      ASSERT_TRUE(Modified());
    } else {
      ASSERT_FALSE(Modified());
    }
    const std::vector<std::uint8_t> before = ViewBytes();
    const std::string saved = dir.File("saved" + std::to_string(seed));

    QString question, title;
    std::vector<ModalScript::Step> steps;
    if (c.answer == Answer::Yes) {
      steps = {Click(QMessageBox::Yes, &question, &title), Choose(0, QString::fromStdString(saved))};
    } else if (c.answer == Answer::No) {
      steps = {Click(QMessageBox::No, &question, &title)};
    } else if (c.answer == Answer::Cancel) {
      steps = {Click(QMessageBox::Cancel, &question, &title)};
    }
    if (c.path == Path::Open && c.answer != Answer::Cancel) steps.push_back(Choose(0, QString::fromStdString(file)));
    const std::size_t expected = steps.size();
    const int from = Lines();
    {
      ModalScript script(std::move(steps));
      switch (c.path) {
        case Path::Open:
          Action(Widget::MmFopen)->trigger();
          break;
        case Path::Recent:
          Action(HistItem(0))->trigger();
          break;
        case Path::Drop:
          // The question comes once the drop has ended.
          ASSERT_TRUE(test::Drop(window->Hex().viewport(), {QUrl::fromLocalFile(QString::fromStdString(file))}));
          ASSERT_TRUE(WaitFor([&] { return script.Done() == expected && !QApplication::activeModalWidget(); }));
          QTest::qWait(20);
          break;
        case Path::HandOver:
          window->TakeHandedFile(file);
          break;
        case Path::Read:
          Action(Widget::MmRead)->trigger();
          break;
      }
      EXPECT_EQ(script.Done(), expected);
    }
    if (c.answer != Answer::None) {
      EXPECT_EQ(question, QStringLiteral("Buffer was modified, save changes?"));
      EXPECT_EQ(title, QStringLiteral("Saving data"));
    }
    if (c.answer == Answer::Cancel) {
      // Nothing started: the edit, its mark and its undo are all there.
      EXPECT_EQ(ViewBytes(), before);
      EXPECT_TRUE(Modified());
      EXPECT_TRUE(Undoable());
      EXPECT_EQ(Line("Loaded file", from), -1);
      EXPECT_EQ(Line("\nReading...", from), -1);
      EXPECT_FALSE(window->Context().Operation().WorkerRunning);
      Action(Widget::MmUndo)->trigger();  // the next case starts from a buffer without edits
      ASSERT_FALSE(Modified());
      continue;
    }
    if (c.path == Path::Read) {
      ASSERT_TRUE(WaitFor([&] { return Line("Reading completed,", from) >= 0; }));
    }
    EXPECT_EQ(ViewBytes(), incoming);
    EXPECT_FALSE(Modified()) << "the mark follows the buffer";
    EXPECT_FALSE(Undoable());
    if (c.answer == Answer::Yes) {
      EXPECT_EQ(test::ReadFile(saved + ".BIN"), Text(before)) << "the edit was saved first";
    }
  }
}

// A HEX and an E2P file named on the command line or handed over are read as Open reads them
// under their own filter, never as the bytes of their text.
TEST_F(WindowFiles, HexAndE2PFilesOnTheCommandLineAndHandedOverLoadLikeOpen) {
  const std::vector<std::uint8_t> image = testing::Noise(kChipSize, 77);
  const std::string hex = dir.File("dump.hex");
  ASSERT_EQ(WriteIntelHex(hex.c_str(), image.data(), kChipSize), 1);
  const std::string e2p = dir.File("dump.E2P");
  test::WriteFile(e2p, test::ReadFile(std::string(FENNARK_SOURCE_DIR) + "/tests/buffer/data/ponyprog_2402.e2p"));
  std::vector<std::uint8_t> ponyprog(kChipSize);
  for (std::size_t i = 0; i < kChipSize; ++i) ponyprog[i] = static_cast<std::uint8_t>(i * 7 + 3);

  const struct {
    std::string path;
    int filter;  // its position in the Open dialog
    std::vector<std::uint8_t> image;
  } files[] = {{hex, 2, image}, {e2p, 1, ponyprog}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    Start(f.path);
    EXPECT_EQ(ViewBytes(), f.image) << "on the command line";
    EXPECT_EQ(window->Context().Buffer().CurrentFileName, f.path);
    EXPECT_EQ(Line("File size differs", 0), -1);

    window->Context().Buffer().DumpBuffer[0] ^= 0xFF;  // a refresh from the buffer alone would show it
    {
      ModalScript script({Choose(f.filter, QString::fromStdString(f.path))});
      Action(Widget::MmFopen)->trigger();
      EXPECT_EQ(script.Done(), 1u);
    }
    EXPECT_EQ(ViewBytes(), f.image) << "by Open";

    const std::vector<std::uint8_t> chip = kChip;
    Action(Widget::MmRead)->trigger();
    ASSERT_TRUE(WaitFor([&] { return Line("Reading completed,", 0) >= 0; }));
    ASSERT_EQ(ViewBytes(), chip);
    window->TakeHandedFile(f.path);
    EXPECT_EQ(ViewBytes(), f.image) << "handed over";
    sim.Stop();
  }
}

// A file handed over that cannot be loaded says so in a red line: no box waits for anybody.
TEST_F(WindowFiles, AHandedOverFileThatCannotBeLoadedIsARedLine) {
  Start();
  const std::vector<std::uint8_t> shown = ViewBytes();
  test::WriteFile(dir.File("text.hex"), "no record\r\n");
  for (const std::string& path : {dir.File("missing.bin"), dir.File("text.hex"), dir.File("missing.bin")}) {
    SCOPED_TRACE(path);
    const int from = Lines();
    ModalScript script({Click(QMessageBox::Ok)});
    window->TakeHandedFile(path);
    QTest::qWait(30);
    EXPECT_EQ(script.Done(), 0u) << "a box came up";
    const auto& lines = window->Log().Lines();
    const auto said = std::find_if(lines.begin() + from, lines.end(), [&](const LogLine& l) {
      return l.color == clRed && l.text.find(path) != std::string::npos;
    });
    EXPECT_NE(said, lines.end()) << "no red line names the file";
  }
  EXPECT_EQ(ViewBytes(), shown);
}

}  // namespace
}  // namespace fennark
