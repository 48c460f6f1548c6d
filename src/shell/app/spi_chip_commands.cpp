// The SPI menu's chip commands: chip erase, write-protection removal and the status-register
// window.

#include "shell/app/main_logic.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "engine/ch341.h"
#include "engine/regs_window.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"
#include "shell/language.h"

#include <algorithm>

namespace fennark {
namespace {

// AT25DF/AT26DF: bit 4 of register 1 shows the WP# pin, not a protection the erase must mind.
constexpr std::uint8_t kAtmelWpPin = 0x10;
// Block protection in register 1 where every 25-series part has it: BP0-BP2. (Bit 5 is BP3 on
// some parts but top/bottom or an error flag on others, and means nothing without BP0-BP2.)
constexpr std::uint8_t kBlockProtectBits = 0x1C;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool AtmelWithWpPin(const std::string& upperName) {
  return Contains(upperName, "AT25DF") || Contains(upperName, "AT26DF");
}

}  // namespace

TFRegsLogic& TFMainLogic::RegsWindow() {
  if (!FRegs) FRegs = View.CreateRegsWindow(Lib, DeviceIndex, RegsWindowHost());
  return FRegs->Form();
}

bool TFMainLogic::LaunchErase() {
  SetProgressMaximum(100);
  if (!launcher_.LaunchWithoutBlock(&EraseSpiThread, WorkerContext())) {
    ActivateControls(acReady);
    return false;
  }
  op_.WorkerRunning = true;
  workerChangesChip_ = true;
  return true;
}

// ---- chip erase ----

void TFMainLogic::MmSpiEraseClick() {
  const std::string name = Upper(ChipParams.ChipName);
  ActivateControls(acBusy);
  CloseCompareView();
  const int lang = InterfaceLang;

  if (!WaitWhileSpiBusy()) {
    ActivateControls(acReady);
    return;
  }
  // The SPI EEPROM families may stay silent on the identifier commands: they are erased anyway.
  const std::uint32_t id = GetSpiId();
  if ((id == kNoAnswer || id == kResAllOnes) && !IsSpi2Family(ChipParams.ChipFamily)) {
    PrintLog(ByLang(lang, "\nDevice is defective or not installed!", "\nЧип неисправен или не установлен!"), clRed);
    ActivateControls(acReady);
    return;
  }
  if (View.MessageBox(ByLang(lang, "All data will be destroyed, continue?", "Все данные будут уничтожены, продолжить?"),
                      ByLang(lang, "Chip erase confirmation", "Подтверждение стирания чипа"), TMsgIcon::Warning,
                      TMsgButtons::YesNo) != TMsgAnswer::Yes) {
    ActivateControls(acReady);
    return;
  }
  if (!RegsWindow().ReadRegs()) {
    ActivateControls(acReady);
    return;
  }
  std::uint8_t first = Buffer.StatReg1;
  if (AtmelWithWpPin(name)) first &= static_cast<std::uint8_t>(~kAtmelWpPin);
  const int count = ChipParams.StatRegCount;
  const bool registersHoldData = first != 0 || (count >= 2 && Buffer.StatReg2 != 0) || (count == 3 && Buffer.StatReg3 != 0);
  if (registersHoldData &&
      View.MessageBox(ByLang(lang, "The status registers contain data,\nThe chip erasure  may be not correct, continue?",
                             "Регистры статуса содержат данные,\nСтирание чипа может быть не корректным, продолжить?"),
                      ByLang(lang, "Attention!", "Внимание!"), TMsgIcon::Warning, TMsgButtons::YesNo) != TMsgAnswer::Yes) {
    ActivateControls(acReady);
    return;
  }
  if (!LaunchErase()) return;
  PrintLog(lang != 0 ? std::string("Erasing...\n") + EscHintEn : "Стирание...\n" + EscHint, clNavy);
}

void TFMainLogic::SayIfWriteProtected() {
  std::uint8_t status[2] = {};
  if (!SpiReadStatusRegister(Lib, DeviceIndex, status, kSpiReadStatus1)) return;
  const std::uint8_t value = status[1];
  std::uint8_t protect = kBlockProtectBits;
  if (AtmelWithWpPin(Upper(ChipParams.ChipName))) protect &= static_cast<std::uint8_t>(~kAtmelWpPin);
  // All ones: nothing answered.
  if (value == 0xFF || (value & protect) == 0) return;
  const int lang = InterfaceLang;
  PrintLog(ByLang(lang, "The chip is write-protected (status register 0x", "Чип защищён от записи (регистр статуса 0x") +
               Hex2(value) + ByLang(lang, "): use Unprotect", "): используйте \"Снять защиту\""),
           clRed);
}

// ---- write-protection removal ----

void TFMainLogic::UnprotectStream() {
  if (!Lib.CH341SetStream(DeviceIndex, kSpiModeSpi)) PrintLog("CH341SetStream error!", clRed);
}

bool TFMainLogic::UnprotectFrame(std::initializer_list<std::uint8_t> frame) {
  if (SpiCommand(Lib, DeviceIndex, frame)) return true;
  PrintLog("CH341StreamSPI4 error!", clRed);
  return false;
}

void TFMainLogic::ClearStatusRegisters() {
  UnprotectStream();
  // A chip takes a register write only after its own write enable; without it registers 2 and
  // 3 would stay protected while nothing said so. Both frames of a write must go through
  // (every time, in both of the AT25DF's writes) for the register to count as written.
  const auto write = [this](std::uint8_t command) {
    const bool enabled = UnprotectFrame({kSpiWriteEnable});
    const bool written = UnprotectFrame({command, 0x00});
    SpiWaitReady(Lib, DeviceIndex);
    return enabled && written;
  };
  bool first = write(kSpiWriteStatus);
  // The first write has lowered an AT25DF's register lock (SPRL); only now do its sector
  // protection bits take the global unprotect.
  if (Contains(Upper(ChipParams.ChipName), "AT25DF")) first = write(kSpiWriteStatus) && first;
  const bool second = write(0x31);
  const bool third = write(0x11);
  std::vector<TRegisterWritten> written;
  for (const auto& [number, done] : {std::pair{1, first}, std::pair{2, second}, std::pair{3, third}})
    if (done) written.push_back({number, 0x00});
  if (!written.empty()) PrintLog(RegistersWrittenText(InterfaceLang, written), clNavy);
}

void TFMainLogic::MmUnprotectClick() {
  if (Contains(Upper(ChipParams.ChipName), "MX25L2026")) {
    UnprotectMX25L2026();
    return;
  }
  ClearStatusRegisters();
}

void TFMainLogic::UnprotectMX25L2026() {
  // The sequence ends with a chip erase: the window is busy from here to the erase's final
  // message, and the erase starts only once every register frame has been sent.
  ActivateControls(acBusy);
  CloseCompareView();
  UnprotectStream();
  UnprotectFrame({kSpiWriteEnable});
  UnprotectFrame({kSpiWriteStatus, 0x00});
  UnprotectFrame({0xC3, 0xA5, 0xC3, 0xA5});
  UnprotectFrame({kSpiWriteEnable});
  UnprotectFrame({kSpiWriteStatus, 0x00});
  ClearStatusRegisters();
  LaunchErase();
}

// ---- status-register window ----

void TFMainLogic::SBStatRegsClick() {
  FRegs = View.CreateRegsWindow(Lib, DeviceIndex, RegsWindowHost());
  FRegs->ShowModal();
}

void TFMainLogic::MmRdStatRegClick() {
  SBStatRegsClick();
  FRegs->Form().SBReadRegsClick();
}

void TFMainLogic::MmWrStatRegClick() {
  SBStatRegsClick();
  // The registers as the window left them; written only when the window read them from the
  // chip (the write says so otherwise).
  FRegs->Form().SBWriteRegsClick();
}

// ---- operation script ----

void TFMainLogic::ScEraseClick(Widget item, bool checked) {
  View.SetChecked(item, checked);
  const std::uint8_t flag = checked ? 1 : 0;
  if (item == Widget::ScErase) op_.ScErasePending = flag;
  else if (item == Widget::ScCheckFF) op_.ScCheckFFPending = flag;
  else if (item == Widget::ScWrite) op_.ScWritePending = flag;
  else if (item == Widget::ScCompare) op_.ScComparePending = flag;
}

void TFMainLogic::ScRunClick() {
  op_.ScErasePending = View.Checked(Widget::ScErase) ? 1 : 0;
  op_.ScCheckFFPending = View.Checked(Widget::ScCheckFF) ? 1 : 0;
  op_.ScWritePending = View.Checked(Widget::ScWrite) ? 1 : 0;
  op_.ScComparePending = View.Checked(Widget::ScCompare) ? 1 : 0;
  ActivateControls(acBusy);
  CloseCompareView();
  const int lang = InterfaceLang;
  // All four steps count here, whatever the chip.
  if (!op_.StepPending(true)) {
    ShowMessage(ByLang(lang, "The script is not defined!", "Сценарий не определён!"));
    ActivateControls(acReady);
    return;
  }
  // Its steps would start nothing and leave the window busy.
  if (!ChipActive()) {
    ActivateControls(acReady);
    return;
  }
  PrintLog(ByLang(lang, "\nScript executing:", "\nВыполняется сценарий:"), clNavy);
  const bool spi = IsSpi();
  if (spi) {
    GetSpiId();
    std::uint8_t status[2] = {};
    if (!SpiReadStatusRegister(Lib, DeviceIndex, status, kSpiReadStatus1)) {
      PrintLog(ByLang(lang, "Status register reading error!", "Ошибка чтения регистра статуса!"), clRed);
      ActivateControls(acReady);
      return;
    }
  }
  // Each step's completion starts the next pending one.
  if (op_.ScErasePending && spi) {
    MmSpiEraseClick();
  } else if (op_.ScCheckFFPending && spi) {
    MmCheckFFClick();
  } else if (op_.ScWritePending) {
    MmWriteClick();
  } else if (op_.ScComparePending) {
    MmCompareClick();
  } else {
    ActivateControls(acReady);
  }
}

}  // namespace fennark
