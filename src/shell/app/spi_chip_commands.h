#pragma once
// The SPI menu's chip commands: chip erase, write-protection removal and the status-register
// window.

#include "engine/regs_window.h"
#include "shell/app/buffer_commands.h"
#include "shell/app/chip_selection.h"
#include "shell/app/main_context.h"

#include <initializer_list>
#include <memory>

namespace fennark {

class SpiChipCommands : private TFRegsHost {
 public:
  SpiChipCommands(MainContext& context, BufferCommands& buffer, ChipSelection& selection);
  ~SpiChipCommands() override;
  SpiChipCommands(const SpiChipCommands&) = delete;
  SpiChipCommands& operator=(const SpiChipCommands&) = delete;

  // ---- chip erase ----
  void MmSpiEraseClick();
  // After a failed write or erase: says in red when the status register shows block protection.
  void SayIfWriteProtected();

  // ---- write-protection removal ----
  // Clears the status registers; an MX25L2026 gets its own sequence first and a chip erase
  // after them.
  void MmUnprotectClick();

  // ---- the status-register window ----
  void SBStatRegsClick();
  void MmRdStatRegClick();
  void MmWrStatRegClick();
  // The newest register window, made on first use; the read command reads the registers
  // through it.
  TFRegsLogic& RegsWindow();
  // The register window goes before the main window's widgets, being one of them.
  void ReleaseWindow() { FRegs.reset(); }

 private:
  // TFRegsHost
  int InterfaceLang() const override;
  int StatRegCount() const override;
  std::string ChipFamily() const override;
  std::uint8_t& StatReg(int row) override;
  LogSink& Log() override;

  void UnprotectMX25L2026();
  // The chip erase: progress to 100 and EraseSpiThread without a block.
  bool LaunchErase();
  void UnprotectStream();
  // One frame of the unprotect sequence; a failure is logged (false) and the sequence goes on.
  bool UnprotectFrame(std::initializer_list<std::uint8_t> frame);
  // Status registers 1, 2 and 3 cleared, each write after its own write enable; the registers
  // written are logged.
  void ClearStatusRegisters();

  MainContext& ctx_;
  BufferCommands& buffer_;
  ChipSelection& selection_;
  // The newest status-register window.
  std::unique_ptr<TFRegsWindow> FRegs;
};

}  // namespace fennark
