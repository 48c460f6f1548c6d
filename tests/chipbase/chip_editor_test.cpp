// The database editor's logic with a scripted window; every save is read back by the
// independent reader (data/check_chiplist.py).

#include "chipbase/calc_spreadsheet.h"
#include "chipbase/chip_editor.h"
#include "chipbase/chip_record.h"
#include "support/chip_list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

#include <ctime>

namespace fennark {
namespace {

using test::ReadFile;
using test::WriteFile;

// Stands in for the window: it keeps whatever the editor sets in public fields and hands back
// whatever the test puts there. Questions and errors are stored as text and caption joined by a
// slash, so one comparison covers both.
class ScriptedEditorView : public TChFormEditorView {
 public:
  std::string EditText(int index) const override { return edits[index]; }
  void SetEditText(int index, const std::string& text) override { edits[index] = text; }
  void SetEditsReadOnly(bool on) override { readOnly = on; }
  void SetOkEnabled(bool on) override { okEnabled = on; }
  Answer Ask(const std::string& text, const std::string& caption) override {
    questions.push_back(text + " / " + caption);
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& text, const std::string& caption) override {
    errors.push_back(text + " / " + caption);
  }
  void ShowException(const std::string& text) override { exceptions.push_back(text); }
  double PickerDateTime() const override { return picker; }
  std::int32_t SpinVersion() const override { return spin; }
  void SetSpinVersion(std::int32_t v) override { spin = v; }
  void RepaintGrid() override { ++repaints; }
  void SetButton1Caption(const std::string& caption) override { button1 = caption; }
  void ShowExchangeResult(const std::string& text, const std::string& file) override {
    // Two empty strings are the editor's way to clear the result, kept apart from the starting
    // value, which means that no call was made.
    exchangeResult = text.empty() && file.empty() ? "" : text + " " + file;
  }

  std::string edits[kEditorEdits];
  std::string exchangeResult = "(not set)";
  // Both start as the opposite of the editing state, so a test sees the editor itself unlock the
  // boxes and enable OK.
  bool readOnly = true, okEnabled = false;
  Answer answer = Answer::No;
  std::vector<std::string> questions, messages, errors, exceptions;
  std::string button1 = "Load XLS";
  double picker = 0;
  std::int32_t spin = 0;
  int repaints = 0;
};

// A workbook in memory: its cells by row and column, numbers kept as numbers.
class MemorySpreadsheet : public Spreadsheet {
 public:
  // Refers to cells owned by the test. Each exchange makes a new spreadsheet, and the contents
  // carry over from one to the next only through that map.
  explicit MemorySpreadsheet(std::map<std::pair<int, int>, CellValue>& cells) : cells_(cells) {}
  OpenResult Open(const std::string&) override { return OpenResult::Opened; }
  // Gives the highest row that holds a value, not the number of filled rows: cells in rows 1 and 3
  // give 3, and an empty map gives 0.
  int UsedRowCount() override {
    int n = 0;
    for (const auto& [at, value] : cells_)
      if (value.kind != CellValue::Kind::Empty) n = std::max(n, at.first);
    return n;
  }
  CellValue Cell(int row, int column) override {
    // Looks the cell up with find, because operator[] would add an empty cell for every one that
    // is read.
    const auto it = cells_.find({row, column});
    return it == cells_.end() ? CellValue{} : it->second;
  }
  void SetCellText(int row, int column, const std::string& text) override {
    cells_[{row, column}] = {CellValue::Kind::Text, 0, text};
  }
  void SetCellNumber(int row, int column, double value) override {
    cells_[{row, column}] = {CellValue::Kind::Number, value, {}};
  }
  void ClearRowsFrom(int row) override {
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = cells_.begin(); it != cells_.end();) it = it->first.first >= row ? cells_.erase(it) : std::next(it);
  }
  void Save() override {}
  void Close() override {}
  std::string ErrorText() const override { return {}; }

 private:
  std::map<std::pair<int, int>, CellValue>& cells_;
};

constexpr double kLoadedDate = 45000;  // 2023-03-15

class ChipEditorTest : public ::testing::Test, protected testing::ChipListFolder {
 protected:
  void SetUp() override {
    EditorNewMode = EditorEditMode = EditorDeleteMode = 0;
    // Loads two records with date and version 7, and makes 24C02 the current record. The fields
    // here stand in another order than the columns of kStored: the ID comes before the
    // manufacturer, and the EF4017 text before the size.
    ASSERT_EQ(Load(base,
                   {{"W25Q64FV", "ID_SPI1", "WINBOND", "EF4017", 8388608, 256, 768, 3},
                    {"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1}},
                   kLoadedDate, 7, "24C02"),
              ChipListLoad::Outcome::Loaded);
    // A save takes its date and version from the view, so the view has to start with the loaded
    // values.
    view.picker = base.ChipListDate;
    view.spin = base.ChipListVersion;
    editor = std::make_unique<TChFormEditor>(base, view, Files(), 0);
    // Attached after the editor exists, since the callback uses it. The scroll made by loading is
    // therefore not seen, and a test that wants the boxes filled at once calls AfterScroll itself.
    base.ClientDataSet.SetAfterScroll([this](ChipTable&) { editor->AfterScroll(); });
  }

  // Fills the boxes from the first one on: name, ID, size, page, manufacturer and the rest. Boxes
  // beyond the given texts keep what they had.
  void Type(std::initializer_list<const char*> texts) {
    int i = 0;
    for (const char* t : texts) view.edits[i++] = t;
  }

  // Lists the names in the order of the table, which is sorted, while the file keeps the order in
  // which records were added. The same records can therefore appear in different orders in Names
  // and in Check.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < base.ClientDataSet.RecordCount(); ++i) names.push_back(base.ClientDataSet.AsStringAt(i, 0));
    return names;
  }

  ChipDatabase base;
  ScriptedEditorView view;
  std::unique_ptr<TChFormEditor> editor;
};

// The two loaded records as Check expects them: name, manufacturer, ID, size, page, and then the
// rest. Tests add to this text or compare with it unchanged.
const char* const kStored =
    "W25Q64FV,WINBOND,ID_SPI1,8388608,256,EF4017,768,3\n24C02,COMMON,ID_24C02,256,8,,0,1\n";

TEST(ChipEditorKeys, CtrlAltERevealsTheToggle) {
  const struct {
    int key;
    bool ctrl, alt, reveals;
  } cases[] = {{0x45, true, true, true}, {0x45, false, false, false}, {0x45, true, false, false},
               {0x45, false, true, false}, {0x44, true, true, false}};
  // Both modifiers and the right key are needed; each of the other rows breaks at least one of
  // these conditions.
  for (const auto& c : cases) EXPECT_EQ(TChFormEditor::RevealsToggle(c.key, c.ctrl, c.alt), c.reveals);
  EXPECT_EQ(TChFormEditor::WindowWidth(true), 683);
  EXPECT_EQ(TChFormEditor::WindowWidth(false), 380);
  EXPECT_STREQ(TChFormEditor::ToggleHint(true), "Закрыть редактор базы");
  EXPECT_STREQ(TChFormEditor::ToggleHint(false), "Открыть редактор базы");
}

TEST_F(ChipEditorTest, NewKeepsTheTextsAndAddsExactlyOneRecord) {
  editor->AfterScroll();
  EXPECT_EQ(view.edits[0], "24C02") << "the edits show the current record";
  // The three flags tell which of New, Edit and Delete is down. Pressing New already puts the
  // table into insert state, so there is a pending record before OK is clicked.
  editor->SpButtonNewClick("SpButtonNew", true, false, false);
  EXPECT_EQ(base.ClientDataSet.State(), ChipTable::TDataSetState::Insert);
  ASSERT_EQ(view.questions, std::vector<std::string>{"Удалить данные? / Удаление данных из окон редактирования"});
  EXPECT_FALSE(view.readOnly);
  EXPECT_TRUE(view.okEnabled);
  EXPECT_EQ(view.edits[0], "24C02") << "No keeps the texts as a template";
  view.edits[0] = "24C04";
  view.edits[2] = "512";
  view.picker = 45100;  // 2023-06-23
  view.spin = 9;
  editor->SpButtonOkClick();
  EXPECT_TRUE(view.exceptions.empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"24C02", "24C04", "W25Q64FV"})) << "no blank record";
  // The file gets the version shown when OK was clicked, 9, and only then does the box move on to
  // 10 for the next save.
  EXPECT_EQ(view.spin, 10);
  EXPECT_EQ(base.ChipListVersion, 9);
  EXPECT_EQ(Check(std::string(kStored) + "24C04,COMMON,ID_24C02,512,8,,0,1\n", "2023-06-23", 9), 0);

  // Yes empties the edits; the mode stays, so OK again adds another record.
  view.answer = ScriptedEditorView::Answer::Yes;
  editor->SpButtonNewClick("SpButtonNew", true, false, false);
  for (const std::string& e : view.edits) EXPECT_EQ(e, "");
  Type({"25LC512", "ID_SPI3", "65536", "128", "MICROCHIP", "", "0", "1"});
  editor->SpButtonOkClick();
  // The same texts are stored a second time, so equal names are accepted: 3 + 2 = 5 records, and
  // the version box goes from 10 to 12.
  editor->SpButtonOkClick();
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 5);
  EXPECT_EQ(view.spin, 12);
}

TEST_F(ChipEditorTest, EditFollowsTheGridAndStoresIntoTheCurrentRecord) {
  editor->SpButtonNewClick("SpButtonEdit", false, true, false);
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.edits[0], "24C02");
  EXPECT_EQ(view.edits[2], "256");
  // Locate moves the current record, which fires the scroll callback from SetUp and so refills the
  // boxes.
  base.ClientDataSet.Locate("CHIPTEXT", "W25Q64FV");
  EXPECT_EQ(view.edits[0], "W25Q64FV") << "moving in the grid refills the edits";
  EXPECT_EQ(view.edits[5], "EF4017");
  view.edits[7] = "2";
  view.edits[4] = "Винбонд";
  editor->SpButtonOkClick();
  EXPECT_EQ(base.ClientDataSet.FieldByName("FREQUENCY").AsString(), "2");
  // The edited record keeps its place in the file and the other one is untouched. The date comes
  // from the picker, which still holds the loaded value.
  EXPECT_EQ(Check("W25Q64FV,Винбонд,ID_SPI1,8388608,256,EF4017,768,2\n24C02,COMMON,ID_24C02,256,8,,0,1\n",
                  "2023-03-15", 7),
            0)
      << "the loaded date, not a fixed one, and the loaded version";
  EXPECT_EQ(view.spin, 8);

  // Released, the edits are read-only and OK is off.
  editor->SpButtonNewClick("SpButtonEdit", false, false, false);
  // Releasing the button passes three false flags, and that alone locks the boxes again.
  EXPECT_TRUE(view.readOnly);
  EXPECT_FALSE(view.okEnabled);
}

TEST_F(ChipEditorTest, DeleteAnsweredNoStillStampsTheFile) {
  editor->SpButtonNewClick("SpButtonDelete", false, false, true);
  view.picker = 45200;  // 2023-10-01
  view.spin = 20;
  editor->SpButtonOkClick();
  // One question in all: pressing Delete asks nothing, only OK does. The default answer is No, so
  // the records stay while date and version are still written.
  EXPECT_EQ(view.questions, std::vector<std::string>{"Удалить запись? / Удаление текущей записи"});
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 2);
  EXPECT_EQ(view.spin, 21);
  EXPECT_EQ(Check(kStored, "2023-10-01", 20), 0);

  view.answer = ScriptedEditorView::Answer::Yes;
  editor->SpButtonOkClick();
  // Each OK deletes the current record and saves. The first writes version 21 and the second 22,
  // which is the one the file shows at the end.
  editor->SpButtonOkClick();
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 0);
  EXPECT_TRUE(view.exceptions.empty());
  EXPECT_EQ(Check("", "2023-10-01", 22), 0) << "the file holds no rows";
}

TEST_F(ChipEditorTest, FailuresLeaveTableAndFileAsTheyWere) {
  const std::string before = ReadFile(dat);
  const std::vector<std::string> names = Names();
  struct {
    const char* sender;
    bool newDown, editDown;
  } modes[] = {{"SpButtonNew", true, false}, {"SpButtonEdit", false, true}};
  for (const auto& mode : modes) {
    // A number field that rejects its text: the half-edited record is dropped.
    editor->SpButtonNewClick(mode.sender, mode.newDown, mode.editDown, false);
    // The size box holds a word, so storing fails at a number field. Neither the name BAD nor any
    // other typed value may remain in the table.
    Type({"BAD", "ID_SPI1", "lots", "256", "X", "", "0", "1"});
    editor->SpButtonOkClick();
    ASSERT_EQ(view.exceptions.size(), 1u) << mode.sender;
    // Emptied so that the next mode can again expect exactly one exception.
    view.exceptions.clear();
    EXPECT_EQ(base.ClientDataSet.State(), ChipTable::TDataSetState::Browse);
    EXPECT_EQ(Names(), names) << mode.sender;
    EXPECT_EQ(ReadFile(dat), before) << mode.sender;
    EXPECT_EQ(view.spin, 7);
    EXPECT_EQ(base.ChipListVersion, 7);
  }
  // A later save does not write the rejected values either.
  editor->SpButtonNewClick("SpButtonDelete", false, false, true);
  // With the answer No this changes no record but rewrites the file from the table, which would
  // bring out any rejected value left there. It also moves the version box from 7 to 8, the value
  // expected at the end.
  editor->SpButtonOkClick();
  EXPECT_EQ(Check(kStored, "2023-03-15", 7), 0);

  // An unwritable place: the message in the interface language, nothing else.
  const std::string saved = ReadFile(dat);
  // A plain file stands where the path needs a folder, so opening fails with the system's own
  // reason, whatever permissions the test runs with.
  WriteFile(dir / "blocked", "a file, not a folder");
  for (const int lang : {0, 1}) {
    // A second editor on the same table and view, differing only in its path and language. New is
    // pressed on the first editor, and the save goes through this one.
    TChFormEditor blocked(base, view, Files(dir / "blocked/ChipList.dat"), lang);
    editor->SpButtonNewClick("SpButtonNew", true, false, false);
    Type({"NEW", "ID_SPI1", "1024", "256", "X", "", "0", "1"});
    blocked.SpButtonOkClick();
    // The message in the interface language, then the file and the system's reason.
    ASSERT_FALSE(view.messages.empty());
    const std::string& shown = view.messages.back();
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest to the next check.
    EXPECT_EQ(shown.rfind(std::string(lang ? "Unable to open file ChipList.dat" : "Файл ChipList.dat не удается открыть") +
                              "\n" + (dir / "blocked").string(),
                          0),
              0u)
        << shown;
    EXPECT_NE(shown.find("Not a directory"), std::string::npos) << shown;
  }
  base.ClientDataSet.First();  // the pending blank row goes
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(ReadFile(dat), saved);
  // Neither failed save moved the version box.
  EXPECT_EQ(view.spin, 8);
}

TEST_F(ChipEditorTest, EachExchangeThatWentThroughSaysWhatItWroteOrRead) {
  std::map<std::pair<int, int>, CellValue> cells;
  // Every exchange calls this for a spreadsheet of its own; sharing the map lets the load read
  // what the save wrote.
  editor->MakeSpreadsheet = [&cells] { return std::make_unique<MemorySpreadsheet>(cells); };
  const std::string workbook = (dir / "Chip_List.xls").string();

  editor->Button2Click();  // Save XLS: the two records
  EXPECT_EQ(view.exchangeResult, "Записано строк: 2 в " + workbook);
  // There is no heading row. Records start at row 1 in table order, so 24C02 is in row 1 and this
  // one in row 2.
  ASSERT_EQ(cells.at({2, 1}).text, "W25Q64FV");

  // Load XLS: a third row added in the workbook comes back with the others.
  for (int c = 1; c <= kExchangeColumns; ++c) cells[{3, c}] = cells.at({1, c});
  // The new row is a copy of row 1 with another name, so its number cells keep their kind.
  cells[{3, 1}].text = "W25Q64JV";
  editor->Button1Click();
  EXPECT_EQ(view.exchangeResult, "Прочитано строк: 3 из " + workbook);
  // Loading replaces the records instead of adding to them; otherwise there would be 2 + 3 = 5.
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 3);

  editor->Button3Click();  // Save TXT: the chips
  EXPECT_EQ(view.exchangeResult, "Записано чипов: 3 в " + (dir / "Chip.txt").string());

  // One that did not go through says nothing there: its message box speaks.
  editor->MakeSpreadsheet = [this] {
    return std::make_unique<CalcSpreadsheet>(std::vector<std::string>{(dir / "no-python").string()});
  };
  editor->Button2Click();
  // The text of the last successful exchange must not stay on show beside the error.
  EXPECT_EQ(view.exchangeResult, "");
  EXPECT_EQ(view.errors.size(), 1u);
}

TEST_F(ChipEditorTest, ExchangeButtonsReportAndCount) {
  editor->MakeSpreadsheet = [this] {
    // The command names a program that does not exist, so both spreadsheet buttons fail on
    // opening.
    return std::make_unique<CalcSpreadsheet>(std::vector<std::string>{(dir / "no-python").string()});
  };
  editor->Button1Click();
  EXPECT_EQ(view.button1, "Load XLS") << "no rows were read";
  editor->Button2Click();
  // The caption is set before the workbook is opened, so the count appears even though this save
  // fails.
  EXPECT_EQ(view.button1, "2") << "the records about to be written";
  const std::string box = std::string(kCalcOpenFailed) + " / Ошибка";
  EXPECT_EQ(view.errors, (std::vector<std::string>{box, box}));
  // A load that could not open its workbook leaves the old records in place.
  EXPECT_EQ(base.ClientDataSet.RecordCount(), 2);

  bool filterOn = true;
  editor->RecordFilter = [&](bool on) { filterOn = on; };
  editor->Button3Click();
  EXPECT_TRUE(filterOn);
  // Needs no spreadsheet, so it works in spite of the failures above. Chips are grouped under
  // their manufacturer, and each name is followed by a comma and a space, the last one included.
  EXPECT_EQ(ReadFile(dir / "Chip.txt"), "\r\n<br /><br />[b]COMMON[/b]<br />\r\n24C02, "
                                        "\r\n<br /><br />[b]WINBOND[/b]<br />\r\nW25Q64FV, ");
}

}  // namespace
}  // namespace fennark
