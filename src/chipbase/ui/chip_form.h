#pragma once
// The chip selection window: the name box, the read-only chip grid over the chip table and the
// Choose button, placed as the window's layout places them. The layout is wider than the window
// shows: the part right of the grid (Panel2) is the database editor's, brought into view by
// widening the window. The handlers are TChFormLogic's; this class builds the widgets, forwards
// their events and shows what the handlers ask for.

#include "chipbase/chip_window.h"

#include <QDialog>

class QFrame;
class QLineEdit;
class QTableView;
class QToolButton;

namespace fennark {

class TChFormEditorPanel;
class ChipTableModel;

class TChForm : public QDialog, public ChipWindow, private TChFormView {
  Q_OBJECT

 public:
  // The stored layout's client size; each show narrows the window to the selection part.
  static constexpr int kLayoutWidth = 685;
  static constexpr int kLayoutHeight = 462;

  TChForm(ChipDatabase& base, TChFormHost& host, QWidget* parent = nullptr);
  ~TChForm() override;

  // ChipWindow
  TChFormLogic& Form() override { return logic_; }
  void ShowModal() override;

  // Every way of closing the window ends here, so each one keeps its place.
  void done(int result) override;

  // The components, by their layout names.
  QFrame* Panel1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QFrame* Bevel1 = nullptr;
  QTableView* DBGrid = nullptr;
  QToolButton* SBChoose = nullptr;
  QFrame* Panel2 = nullptr;
  TChFormEditorPanel* Editor = nullptr;  // the database editor in Panel2
  ChipTableModel* Model = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // TChFormView
  void SetFormWidth(int width) override;
  void SetCaptions(const std::string& caption, const std::string& chooseCaption) override;
  void SetFormPos(int left, int top) override;
  void GetFormPos(int* left, int* top) const override;
  void RepaintGrid() override;
  void SetEdit1Enabled(bool on) override;
  std::string Edit1Text() const override;
  void CloseForm() override;
  bool IsActiveForm() const override;
  bool IsFormVisible() const override;

  class KeyPreview;
  // FormKeyUp, with the window seeing keys before its controls.
  void FormKeyUp(QKeyEvent* event);
  // SpeedButton2Click and the hint that SpeedButton2MouseMove keeps.
  void SpeedButton2Click();

  // The wheel over the grid while the grid has the focus: one row per notch, as the cursor keys
  // move it.
  bool OnScrollMessage(QWheelEvent* event);
  void ShowCurrentRecord(int row);

  TChFormLogic logic_;
  bool showingRecord_ = false;
  int wheelRest_ = 0;
};

}  // namespace fennark
