#pragma once
// The chip database editor, the hidden right-hand panel of the chip window, without the window:
// the three mode buttons, the eight labelled edits named by their fields, the date and version
// stamp, and OK, which performs the edit and rewrites ChipList.dat at once.

#include "chipbase/chip_exchange.h"
#include "chipbase/chip_list.h"
#include "chipbase/spreadsheet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fennark {

// Program-wide: the Down states of the mode buttons at their last click, in any chip window.
extern std::uint8_t EditorNewMode, EditorEditMode, EditorDeleteMode;

constexpr int kEditorEdits = 8;
// The labelled edits in the window's component order, the order in which they are read and
// written: their names and their label captions, which are the fields they show.
extern const char* const kEditorEditNames[kEditorEdits];   // LEChipText, LEChipId, ...
extern const char* const kEditorEditFields[kEditorEdits];  // CHIPTEXT, CHIPID, ...

// What the editor needs of its window. Texts are UTF-8.
class TChFormEditorView {
 public:
  enum class Answer { Yes, No, Cancel };
  virtual ~TChFormEditorView() = default;
  virtual std::string EditText(int index) const = 0;
  virtual void SetEditText(int index, const std::string& text) = 0;
  virtual void SetEditsReadOnly(bool readOnly) = 0;
  virtual void SetOkEnabled(bool enabled) = 0;
  // Yes, No and Cancel with the exclamation icon.
  virtual Answer Ask(const std::string& text, const std::string& caption) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // A message box with this caption and the error icon.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
  // The application's display of an error that stopped a command.
  virtual void ShowException(const std::string& text) = 0;
  // The date picker: a date-time value (days since 1899-12-30, the time of day as fraction).
  virtual double PickerDateTime() const = 0;
  virtual std::int32_t SpinVersion() const = 0;
  virtual void SetSpinVersion(std::int32_t version) = 0;
  virtual void RepaintGrid() = 0;
  virtual void SetButton1Caption(const std::string& caption) = 0;
  // The line under the exchange buttons: what the last exchange wrote or read, then the file
  // (both "" for nothing); where the line does not fit, the file's folder is shortened.
  virtual void ShowExchangeResult(const std::string& text, const std::string& file) = 0;
};

// The files the editor writes and exchanges with.
struct ChipEditorFiles {
  std::string chipList;  // the user's ChipList.dat
  std::string workbook;  // Chip_List.xls beside it
  std::string chipTxt = "Chip.txt";  // in the current working folder
};

class TChFormEditor {
 public:
  TChFormEditor(ChipDatabase& base, TChFormEditorView& view, ChipEditorFiles files, int interfaceLang);

  // FormKeyUp: the E key released with Ctrl and Alt held (Shift allowed) reveals the toggle.
  static bool RevealsToggle(int key, bool ctrl, bool alt);
  static int WindowWidth(bool toggleDown);         // 683 open, 380 closed
  static const char* ToggleHint(bool toggleDown);  // SpeedButton2MouseMove

  // The three mode buttons' shared click, after the group has set their Down states.
  void SpButtonNewClick(const std::string& sender, bool newDown, bool editDown, bool deleteDown);
  // OK: performs the edit of the mode set, stamps date and version, saves ChipList.dat.
  void SpButtonOkClick();
  // The chip window's AfterScroll while it is shown: the edits follow the current record,
  // except in New mode.
  void AfterScroll();

  // "Load XLS", "Save XLS", "Save TXT". One that went through says under the buttons, in
  // Russian as its other texts, the rows it read or wrote (Save TXT: the chips it listed) and the
  // file.
  void Button1Click();
  void Button2Click();
  void Button3Click();

  // The workbook program for each exchange (LibreOffice Calc unless a test gives another).
  std::function<std::unique_ptr<Spreadsheet>()> MakeSpreadsheet;
  // Sets the chip window's filters aside while an export walks the whole table.
  RecordFilterSwitch RecordFilter;

 private:
  void Show(const ExchangeReport& report);

  void FillEdits();
  void AssignEdits();

  ChipDatabase& base_;
  TChFormEditorView& view_;
  ChipEditorFiles files_;
  int interfaceLang_;
};

}  // namespace fennark
