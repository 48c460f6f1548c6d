#pragma once
// The chip database editor's panel (Panel2 of the chip window): the mode buttons, the eight
// labelled edits, the date and version controls, OK and the three exchange buttons, placed as
// the window's layout places them. The handlers are TChFormEditor's.

#include "chipbase/chip_editor.h"

#include <QWidget>

#include <functional>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace fennark {

// A date-time value (days since 1899-12-30) and the date-time it stands for, without a zone.
QDateTime DateTimeFromValue(double value);
double ValueFromDateTime(const QDateTime& dateTime);

class TChFormEditorPanel : public QWidget, private TChFormEditorView {
  Q_OBJECT

 public:
  // showException: the application's display of an error that stopped a command.
  TChFormEditorPanel(ChipDatabase& base, ChipEditorFiles files, int interfaceLang,
                   std::function<void(const std::string&)> showException, QWidget* parent);
  ~TChFormEditorPanel() override;

  TChFormEditor& Editor() { return editor_; }
  // The labels and the version show the loaded chip list (the window's show).
  void ShowChipListStamp();

  // The components, by their layout names.
  QWidget* Panel3 = nullptr;
  QToolButton* SpButtonNew = nullptr;
  QToolButton* SpButtonEdit = nullptr;
  QToolButton* SpButtonDelete = nullptr;
  QLineEdit* LabeledEdits[kEditorEdits] = {};  // LEChipText ... LEFreq, in component order
  QLabel* EditLabels[kEditorEdits] = {};
  QLabel* LbCurDate = nullptr;
  QLabel* LbCurVer = nullptr;
  QDateTimeEdit* DateTimePicker = nullptr;
  QSpinBox* CSpinEdit = nullptr;
  QToolButton* SpButtonOk = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  // Under the exchange buttons: what the last one wrote or read.
  QLabel* LbExchange = nullptr;

 private:
  // TChFormEditorView
  std::string EditText(int index) const override;
  void SetEditText(int index, const std::string& text) override;
  void SetEditsReadOnly(bool readOnly) override;
  void SetOkEnabled(bool enabled) override;
  Answer Ask(const std::string& text, const std::string& caption) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void ShowException(const std::string& text) override;
  double PickerDateTime() const override;
  std::int32_t SpinVersion() const override;
  void SetSpinVersion(std::int32_t version) override;
  void RepaintGrid() override;
  void SetButton1Caption(const std::string& caption) override;
  void ShowExchangeResult(const std::string& text, const std::string& file) override;

  void ModeClicked(QToolButton* sender);
  // Runs an exchange with the busy cursor: LibreOffice takes seconds to start.
  void Busy(const std::function<void()>& work);

  ChipDatabase& base_;
  TChFormEditor editor_;
  std::function<void(const std::string&)> showException_;
};

}  // namespace fennark
