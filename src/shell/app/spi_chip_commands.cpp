#include "shell/app/spi_chip_commands.h"

#include "shell/app/hex_text.h"

#include "base/ascii_case.h"
#include "base/text.h"
#include "chipbase/chip_families.h"
#include "engine/ch341.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace fennark {
namespace {

// AT25DF/AT26DF: bit 4 of register 1 shows the WP# pin, not a protection the erase must mind.
constexpr std::uint8_t kAtmelWpPin = 0x10;
// Block protection in register 1 where every 25-series part has it: BP0-BP2. (Bit 5 is BP3 on
// some parts but top/bottom or an error flag on others, and means nothing without BP0-BP2.)
constexpr std::uint8_t kBlockProtectBits = 0x1C;


bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool AtmelWithWpPin(const std::string& upperName) {
  return Contains(upperName, "AT25DF") || Contains(upperName, "AT26DF");
}

}  // namespace

SpiChipCommands::SpiChipCommands(MainContext& context, BufferCommands& buffer, ChipSelection& selection)
    : ctx_(context), buffer_(buffer), selection_(selection) {}

SpiChipCommands::~SpiChipCommands() { FRegs.reset(); }

// ---- TFRegsHost: what the status-register window asks of the main window ----

int SpiChipCommands::InterfaceLang() const { return ctx_.Language().InterfaceLang(); }
int SpiChipCommands::StatRegCount() const { return ctx_.ChipParams().StatRegCount; }
std::string SpiChipCommands::ChipFamily() const { return ctx_.ChipParams().ChipFamily; }
std::uint8_t& SpiChipCommands::StatReg(int row) {
  BufferState& b = ctx_.Buffer();
  return row == 0 ? b.StatReg1 : row == 1 ? b.StatReg2 : b.StatReg3;
}
LogSink& SpiChipCommands::Log() { return ctx_; }

TFRegsLogic& SpiChipCommands::RegsWindow() {
  if (!FRegs) FRegs = ctx_.View().CreateRegsWindow(ctx_.Lib(), DeviceIndex, *this);
  return FRegs->Form();
}

bool SpiChipCommands::LaunchErase() {
  ctx_.SetProgressMaximum(100);
  return ctx_.LaunchWorkerWithoutBlock(&EraseSpiThread);
}

// ---- chip erase ----

void SpiChipCommands::MmSpiEraseClick() {
  const TChipParams& chip = ctx_.ChipParams();
  const BufferState& buffer = ctx_.Buffer();
  TFMainView& view = ctx_.View();
  const std::string name = AsciiUpper(chip.ChipName);
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
  const int lang = ctx_.Language().InterfaceLang();

  if (!selection_.WaitWhileSpiBusy()) {
    ctx_.ActivateControls(acReady);
    return;
  }
  // The SPI EEPROM families may stay silent on the identifier commands: they are erased anyway.
  const std::uint32_t id = selection_.GetSpiId();
  if ((id == ChipSelection::kNoAnswer || id == ChipSelection::kResAllOnes) && !IsSpi2Family(chip.ChipFamily)) {
    ctx_.PrintLog(ByLang(lang, "\nDevice is defective or not installed!", "\nЧип неисправен или не установлен!"),
                  clRed);
    ctx_.ActivateControls(acReady);
    return;
  }
  if (view.MessageBox(ByLang(lang, "All data will be destroyed, continue?", "Все данные будут уничтожены, продолжить?"),
                      ByLang(lang, "Chip erase confirmation", "Подтверждение стирания чипа"), MsgIcon::Warning,
                      MsgButtons::YesNo) != MsgAnswer::Yes) {
    ctx_.ActivateControls(acReady);
    return;
  }
  if (!RegsWindow().ReadRegs()) {
    ctx_.ActivateControls(acReady);
    return;
  }
  std::uint8_t first = buffer.StatReg1;
  if (AtmelWithWpPin(name)) first &= static_cast<std::uint8_t>(~kAtmelWpPin);
  const int count = chip.StatRegCount;
  const bool registersHoldData =
      first != 0 || (count >= 2 && buffer.StatReg2 != 0) || (count == 3 && buffer.StatReg3 != 0);
  if (registersHoldData &&
      view.MessageBox(ByLang(lang, "The status registers contain data,\nThe chip erasure  may be not correct, continue?",
                             "Регистры статуса содержат данные,\nСтирание чипа может быть не корректным, продолжить?"),
                      ByLang(lang, "Attention!", "Внимание!"), MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes) {
    ctx_.ActivateControls(acReady);
    return;
  }
  if (!LaunchErase()) return;
  ctx_.PrintLog(lang != 0 ? std::string("Erasing...\n") + EscHintEn : "Стирание...\n" + ctx_.Language().EscHint(),
                clNavy);
}

void SpiChipCommands::SayIfWriteProtected() {
  std::uint8_t status[2] = {};
  if (!SpiReadStatusRegister(ctx_.Lib(), DeviceIndex, status, kSpiReadStatus1)) return;
  const std::uint8_t value = status[1];
  std::uint8_t protect = kBlockProtectBits;
  if (AtmelWithWpPin(AsciiUpper(ctx_.ChipParams().ChipName))) protect &= static_cast<std::uint8_t>(~kAtmelWpPin);
  // All ones: nothing answered.
  if (value == 0xFF || (value & protect) == 0) return;
  const int lang = ctx_.Language().InterfaceLang();
  ctx_.PrintLog(ByLang(lang, "The chip is write-protected (status register 0x",
                       "Чип защищён от записи (регистр статуса 0x") +
                    Hex2(value) + ByLang(lang, "): use Unprotect", "): используйте \"Снять защиту\""),
                clRed);
}

// ---- write-protection removal ----

void SpiChipCommands::UnprotectStream() {
  if (!ctx_.Lib().CH341SetStream(DeviceIndex, kSpiModeSpi)) ctx_.PrintLog("CH341SetStream error!", clRed);
}

bool SpiChipCommands::UnprotectFrame(std::initializer_list<std::uint8_t> frame) {
  if (SpiCommand(ctx_.Lib(), DeviceIndex, frame)) return true;
  ctx_.PrintLog("CH341StreamSPI4 error!", clRed);
  return false;
}

void SpiChipCommands::ClearStatusRegisters() {
  UnprotectStream();
  // A chip takes a register write only after its own write enable; without it registers 2 and
  // 3 would stay protected while nothing said so. Both frames of a write must go through
  // (every time, in both of the AT25DF's writes) for the register to count as written.
  const auto write = [this](std::uint8_t command) {
    const bool enabled = UnprotectFrame({kSpiWriteEnable});
    const bool written = UnprotectFrame({command, 0x00});
    SpiWaitReady(ctx_.Lib(), DeviceIndex);
    return enabled && written;
  };
  bool first = write(kSpiWriteStatus);
  // The first write has lowered an AT25DF's register lock (SPRL); only now do its sector
  // protection bits take the global unprotect.
  if (Contains(AsciiUpper(ctx_.ChipParams().ChipName), "AT25DF")) first = write(kSpiWriteStatus) && first;
  const bool second = write(0x31);
  const bool third = write(0x11);
  std::vector<RegisterWritten> written;
  for (const auto& [number, done] : {std::pair{1, first}, std::pair{2, second}, std::pair{3, third}})
    if (done) written.push_back({number, 0x00});
  if (!written.empty()) ctx_.PrintLog(RegistersWrittenText(ctx_.Language().InterfaceLang(), written), clNavy);
}

void SpiChipCommands::MmUnprotectClick() {
  if (Contains(AsciiUpper(ctx_.ChipParams().ChipName), "MX25L2026")) {
    UnprotectMX25L2026();
    return;
  }
  ClearStatusRegisters();
}

void SpiChipCommands::UnprotectMX25L2026() {
  // The sequence ends with a chip erase: the window is busy from here to the erase's final
  // message, and the erase starts only once every register frame has been sent.
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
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

void SpiChipCommands::SBStatRegsClick() {
  FRegs = ctx_.View().CreateRegsWindow(ctx_.Lib(), DeviceIndex, *this);
  FRegs->ShowModal();
}

void SpiChipCommands::MmRdStatRegClick() {
  SBStatRegsClick();
  FRegs->Form().SBReadRegsClick();
}

void SpiChipCommands::MmWrStatRegClick() {
  SBStatRegsClick();
  // The registers as the window left them; written only when the window read them from the
  // chip (the write says so otherwise).
  FRegs->Form().SBWriteRegsClick();
}

}  // namespace fennark
