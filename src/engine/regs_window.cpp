/*
 * Reads a chip's status registers into bytes shared with the main window, shows them, changes them
 * by clicks and writes them back. A click alters only the shared byte and its label; the chip sees
 * the change when the write handler runs. The flag read_ links the two directions: it is set once
 * a whole read has succeeded, and writing is refused without it.
 */
#include "engine/regs_window.h"

#include "base/text.h"
#include "chipbase/chip_families.h"
#include "engine/spi_commands.h"

namespace fennark {
namespace {

// Read and write commands of registers 1, 2, 3.
constexpr std::uint8_t kReadCommand[kRegsRows] = {kSpiReadStatus1, 0x35, 0x15};
// Indexed by row like the read commands, so the order of both tables must match; used only where
// three registers are written one by one.
constexpr std::uint8_t kWriteCommand[kRegsRows] = {kSpiWriteStatus, 0x31, 0x11};

}  // namespace

// The high half picks the first digit and the low half the second: 0x1C gives digits 1 and C.
std::string RegisterLabel(std::uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[value >> 4] + digits[value & 0x0F];
}

std::string RegistersWrittenText(int interfaceLang, const std::vector<RegisterWritten>& written) {
  if (written.empty()) return {};
  const bool one = written.size() == 1;
  std::string text = one ? ByLang(interfaceLang, "Status register written: ", "Записан регистр статуса: ")
                         : ByLang(interfaceLang, "Status registers written: ", "Записаны регистры статуса: ");
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i) text += ", ";
    text += "SR" + std::to_string(written[i].number) + " = " + RegisterLabel(written[i].value);
  }
  return text;
}

void TFRegsLogic::FormCreate() {
  if (host_.InterfaceLang() == 1) view_.SetButtonCaptions("Read", "Write", "Close");
}

// Rows are only switched on here, never off; the first row is left as the dialog has it.
void TFRegsLogic::FormShow() {
  const int count = host_.StatRegCount();
  if (count >= 2) view_.SetRowEnabled(1, true);
  if (count == 3) view_.SetRowEnabled(2, true);
  ReadRegs();
}

// The label and the boxes come from the same byte: 0x1C checks bits 2, 3 and 4 and clears the
// others.
void TFRegsLogic::ShowRow(int row) {
  const std::uint8_t value = host_.StatReg(row);
  view_.SetValueLabel(row, RegisterLabel(value));
  for (int bit = 0; bit < 8; ++bit) view_.SetBitChecked(row, bit, (value >> bit & 1) != 0);
}

bool TFRegsLogic::ReadRegs() {
  // Cleared before the first transfer, so a read that fails at row 2 leaves writing locked
  // although row 1 has already been stored and shown.
  read_ = false;
  const int count = host_.StatRegCount();
  // A count of 0 still reads one register, while the write handler refuses it.
  const int rows = count == 3 ? 3 : count >= 2 ? 2 : 1;
  for (int row = 0; row < rows; ++row) {
    std::uint8_t buffer[2] = {};
    if (!SpiReadStatusRegister(lib_, deviceIndex_, buffer, kReadCommand[row])) {
      host_.Log().PrintLog("Ошибка чтения регистра статуса!", clRed);
      return false;
    }
    host_.StatReg(row) = buffer[1];
    ShowRow(row);
  }
  read_ = true;
  return true;
}

// The tag is the bit's mask: with 0x1C, unchecking tag 0x04 leaves 0x18. The box already shows the
// click, so only the label is renewed.
void TFRegsLogic::BitClick(int row, std::uint8_t tag, bool checked) {
  std::uint8_t& value = host_.StatReg(row);
  value = static_cast<std::uint8_t>(checked ? value | tag : value & ~tag);
  view_.SetValueLabel(row, RegisterLabel(value));
}

void TFRegsLogic::SBWriteRegsClick() {
  const int count = host_.StatRegCount();
  if (count < 1 || count > 3) return;
  LogSink& log = host_.Log();
  if (!read_) {
    log.PrintLog(ByLang(host_.InterfaceLang(), "The status registers were not read from the chip: nothing was written",
                        "Регистры статуса не считаны с чипа: запись не выполнена"),
                 clRed);
    return;
  }
  const char* const failed = "Ошибка записи регистра статуса!";
  const std::uint8_t r1 = host_.StatReg(0);
  std::vector<RegisterWritten> written;
  if (count == 1) {
    // A 1.8 V SST part takes its register like its 3 V twin: after 50 in a cycle of its own.
    const bool sst = WriteRoutineOf(host_.ChipFamily()) == WriteRoutine::SstWordProgram;
    const bool ok = sst ? SpiWriteStatusRegisterSst(lib_, deviceIndex_, r1, kSpiWriteStatus)
                        : SpiWriteStatusRegister(lib_, deviceIndex_, r1, kSpiWriteStatus);
    if (!ok) log.PrintLog(failed, clRed);
    else written = {{1, r1}};
  } else if (count == 2) {
    // Register 1 is the low byte and register 2 the high one: 0x1C and 0x02 give 0x021C.
    const auto both = static_cast<std::uint16_t>(r1 | host_.StatReg(1) << 8);
    if (!SpiWriteStatusRegisters(lib_, deviceIndex_, both)) log.PrintLog(failed, clRed);
    else written = {{1, r1}, {2, host_.StatReg(1)}};
  } else {
    // Each register in its own write; a failing one does not keep the others back.
    for (int row = 0; row < kRegsRows; ++row) {
      if (!SpiWriteStatusRegister(lib_, deviceIndex_, host_.StatReg(row), kWriteCommand[row])) {
        log.PrintLog(row == 2 ? "Ошибка записи регистра статуса" : failed, clRed);
      } else {
        written.push_back({row + 1, host_.StatReg(row)});
      }
    }
  }
  // With three registers some may fail and others succeed, so this line can follow an error line;
  // it names only those whose write call succeeded.
  if (!written.empty()) log.PrintLog(RegistersWrittenText(host_.InterfaceLang(), written), clNavy);
}

}  // namespace fennark
