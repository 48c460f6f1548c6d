#pragma once
// The status-register window without the window toolkit: up to three status registers of the
// active SPI chip as values and rows of bit boxes, read from the chip, edited bit by bit and
// written back. The handlers (TFRegsLogic) reach the dialog through TFRegsView and the main
// window through TFRegsHost; the main window's logic reaches a window through TFRegsWindow.

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"

namespace fennark {

class Ch341;

// The three rows: status registers 1, 2 and 3.
constexpr int kRegsRows = 3;

// What the window needs of the main window.
class TFRegsHost : public LanguageSource {
 public:
  virtual int StatRegCount() const = 0;
  virtual std::string ChipFamily() const = 0;
  // StatReg1, StatReg2, StatReg3 (row 0, 1, 2): the program's shared bytes, which outlive
  // the window.
  virtual std::uint8_t& StatReg(int row) = 0;
  // The main window's log.
  virtual LogSink& Log() = 0;
};

// What the handlers need of the dialog.
class TFRegsView {
 public:
  virtual ~TFRegsView() = default;
  // GroupBox4, GroupBox2, GroupBox3 with their boxes.
  virtual void SetRowEnabled(int row, bool on) = 0;
  // Sets box Bit<row+1><bit> as a read shows it; no click follows.
  virtual void SetBitChecked(int row, int bit, bool on) = 0;
  // LbStatReg, LbStatReg2, LbStatReg3.
  virtual void SetValueLabel(int row, const std::string& text) = 0;
  virtual void SetButtonCaptions(const std::string& read, const std::string& write,
                                 const std::string& close) = 0;
};

class TFRegsLogic {
 public:
  TFRegsLogic(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host, TFRegsView& view)
      : lib_(lib), deviceIndex_(deviceIndex), host_(host), view_(view) {}

  void FormCreate();
  // Rows 2 and 3 as the chip has them, then a read.
  void FormShow();
  // Reads the registers as far as StatRegCount asks into the shared bytes and shows them;
  // false (logged) when a read failed.
  bool ReadRegs();
  void SBReadRegsClick() { ReadRegs(); }
  // Writes the shared bytes as StatRegCount asks, but only after a read in this window took
  // every register from the chip: values the window never read from this chip (another
  // chip's, a BRG file's) could set its protection or one-time lock bits.
  void SBWriteRegsClick();
  // The user's click on a box of register 1, 2 or 3: the box's Tag bit follows its check.
  void Bit10Click(std::uint8_t tag, bool checked) { BitClick(0, tag, checked); }
  void Bit20Click(std::uint8_t tag, bool checked) { BitClick(1, tag, checked); }
  void Bit30Click(std::uint8_t tag, bool checked) { BitClick(2, tag, checked); }

 private:
  void BitClick(int row, std::uint8_t tag, bool checked);
  void ShowRow(int row);

  Ch341& lib_;
  std::uint32_t deviceIndex_;
  TFRegsHost& host_;
  TFRegsView& view_;
  // A read in this window took every register the chip has.
  bool read_ = false;
};

// "0x" and the value as two upper-case hexadecimal digits.
std::string RegisterLabel(std::uint8_t value);

// A status register written: its number (1 to 3) and the value it took.
struct RegisterWritten {
  int number;
  std::uint8_t value;
};
// The log line of a status-register write, "Status registers written: SR1 = 0x00, SR2 = 0x02"
// ("Status register written: SR1 = 0x1C" for one), in the interface language; "" for none.
std::string RegistersWrittenText(int interfaceLang, const std::vector<RegisterWritten>& written);

// A status-register window as the main window's logic holds it.
class TFRegsWindow {
 public:
  virtual ~TFRegsWindow() = default;
  virtual TFRegsLogic& Form() = 0;
  // Shows the window modally; returns when it has closed.
  virtual void ShowModal() = 0;
};

}  // namespace fennark
