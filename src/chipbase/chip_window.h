#pragma once
// The chip selection window without the window toolkit: its grid columns, the record filter,
// the title-click order, and the window's handlers (TChFormLogic), which reach the dialog
// through TChFormView and the main window through TChFormHost. The main window's logic reaches
// a chip window through ChipWindow.

#include "base/text.h"
#include "chipbase/chip_editor.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_table.h"

#include <memory>
#include <string>

namespace fennark {

// One column of the chip grid.
struct ChipColumn {
  const char* field;
  const char* title;         // the layout's title
  const char* englishTitle;  // the title when the interface language is not 0
  int width;
};
constexpr int kChipColumnCount = 4;
extern const ChipColumn ChipColumns[kChipColumnCount];
// The capacity column: a click on its title never sorts.
constexpr int kCapacityColumn = 2;
// The title colour of the column the table is sorted by (clSkyBlue).
constexpr std::uint32_t clSkyBlue = 0xF0CAA6;

// The title of grid column `column` in the interface language.
const char* ChipColumnTitle(int column, int interfaceLang);

// The filter's decision on the record the table asks about: with RecordFilterOn 0 accept is
// left as it is; in ID-filter mode the SIGNATURE must hold IdFilterText, else the CHIPTEXT the
// name box's text (UTF-8). Both sides are upper-cased by the user's locale (the table's text
// read as Windows-1251), and an empty text is contained in nothing.
void ChipFilterRecord(const ChipDatabase& base, ChipTable& table, const std::string& nameText, bool& accept);

// A click on the title of grid column `column`: the first click on a column orders the table by
// it, a second click on it (or any click on the capacity column) returns to record order.
void ChipGridTitleClick(ChipDatabase& base, int column);

// Where the chip window stands and which chip it starts on.
struct TChFormPlace {
  int top = 0;
  int left = 0;
  std::string chipName;  // CHIPTEXT as stored
};

// What the chip window needs of the main window.
class TChFormHost : public LanguageSource {
 public:
  // At the show: the stored place and the chip to put the grid on (which becomes ChipName).
  virtual TChFormPlace ShowPlace() = 0;
  // At the close: the place to keep.
  virtual void StorePlace(int top, int left) = 0;
  // Makes the table's current record the active chip and stores its name; windowActive when
  // the user chose in the window (a 1.8 V part is then warned about).
  virtual void ChooseChip(bool windowActive) = 0;
  // The application's exception display.
  virtual void ShowException(const std::string& text) = 0;
  // The files the database editor writes and exchanges with.
  virtual ChipEditorFiles EditorFiles() const = 0;
};

// What the chip window's handlers need of the dialog.
class TChFormView {
 public:
  virtual ~TChFormView() = default;
  virtual void SetFormWidth(int width) = 0;
  virtual void SetCaptions(const std::string& caption, const std::string& chooseCaption) = 0;
  virtual void SetFormPos(int left, int top) = 0;
  virtual void GetFormPos(int* left, int* top) const = 0;
  virtual void RepaintGrid() = 0;
  virtual void SetEdit1Enabled(bool on) = 0;
  virtual std::string Edit1Text() const = 0;  // UTF-8
  // Closes the window (the close runs FormCloseQuery).
  virtual void CloseForm() = 0;
  // The window is the application's active window.
  virtual bool IsActiveForm() const = 0;
  virtual bool IsFormVisible() const = 0;
};

class TChFormLogic {
 public:
  // The narrow width that leaves only the selection part in view.
  static constexpr int kSelectionWidth = 380;

  TChFormLogic(ChipDatabase& base, TChFormHost& host, TChFormView& view)
      : base_(base), host_(host), view_(view) {}

  void FormShow();
  void FormCloseQuery();
  void Edit1Change();
  void Edit1Enter();
  void SBChooseClick();
  void ChooseChip();
  void DBGridTitleClick(int column);
  void ClientDataSetFilterRecord(ChipTable& table, bool& accept);
  void ClientDataSetAfterScroll(ChipTable& table);

  ChipDatabase& Base() { return base_; }
  // The window's database editor, whose edits follow the current record.
  void SetEditor(TChFormEditor* editor) { editor_ = editor; }

 private:
  void SetFiltered(bool on);

  ChipDatabase& base_;
  TChFormHost& host_;
  TChFormView& view_;
  TChFormEditor* editor_ = nullptr;
};

// A chip window as the main window's logic holds it.
class ChipWindow {
 public:
  virtual ~ChipWindow() = default;
  virtual TChFormLogic& Form() = 0;
  // Shows the window modally; returns when it has closed.
  virtual void ShowModal() = 0;
};

}  // namespace fennark
