#pragma once
// The status-register window: three rows of eight bit boxes with their value labels inside the
// group box "STATUS REGISTERS", and the Read, Write and Close buttons, placed as the window's
// layout places them. The handlers are TFRegsLogic's; this class builds the widgets, forwards
// the user's clicks and shows what the handlers ask for.

#include "engine/regs_window.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace fennark {

class TFRegs : public QDialog, public TFRegsWindow, private TFRegsView {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 364;
  static constexpr int kClientHeight = 215;

  TFRegs(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host, QWidget* parent = nullptr);
  ~TFRegs() override;

  // TFRegsWindow
  TFRegsLogic& Form() override { return logic_; }
  void ShowModal() override;

  // The components, by their layout names. Bits[row][bit] is box Bit<row + 1><bit>, whose Tag
  // is 1 << bit.
  QGroupBox* GBStatReg = nullptr;
  QGroupBox* Rows[kRegsRows] = {};  // GroupBox4, GroupBox2, GroupBox3
  QLabel* Labels[kRegsRows] = {};   // LbStatReg, LbStatReg2, LbStatReg3
  QCheckBox* Bits[kRegsRows][8] = {};
  QPushButton* SBReadRegs = nullptr;
  QPushButton* SBWriteRegs = nullptr;
  QPushButton* BBClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // TFRegsView
  void SetRowEnabled(int row, bool on) override;
  void SetBitChecked(int row, int bit, bool on) override;
  void SetValueLabel(int row, const std::string& text) override;
  void SetButtonCaptions(const std::string& read, const std::string& write, const std::string& close) override;

  TFRegsLogic logic_;
};

}  // namespace fennark
