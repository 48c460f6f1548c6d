#pragma once
// Which chip the window works with: the SPI identifier probe and the identifier commands, the
// automatic selection by identifier, the chip window and the choice made in it, and what
// becomes of the active chip once chosen.

#include "chipbase/chip_window.h"
#include "shell/app/buffer_commands.h"
#include "shell/app/main_context.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fennark {

class ChipSelection : private TChFormHost {
 public:
  static constexpr std::uint32_t kNoAnswer = 0xFFFFFF;  // the probe's failure result
  static constexpr std::uint32_t kResAllOnes = 0xFFFF;  // nothing drives the data line

  // Takes the chip table's filter and scroll events for the newest chip window.
  ChipSelection(MainContext& context, BufferCommands& buffer);
  // The chip window goes first: it reads the chip table and calls back here.
  ~ChipSelection() override;
  ChipSelection(const ChipSelection&) = delete;
  ChipSelection& operator=(const ChipSelection&) = delete;

  // ---- the identifier ----
  // The SPI identifier probe: JEDEC id, the RES id when that reads all ones, kNoAnswer after a
  // failed transfer (logged).
  std::uint32_t GetSpiId();
  // The RES id, kResAllOnes (no answer) when the read fails.
  std::uint32_t GetSpiIdAB();
  // Before the identifier probe: a chip busy by its status register (an erase goes on after a
  // stop) is waited for, at most as long as the longest erase of its size, with a navy line.
  // False when it is still busy then, or the wait was stopped (said in red).
  bool WaitWhileSpiBusy();
  // Stop during that wait.
  void StopWaiting() { waitStopped_ = true; }
  // The SPI chip in the socket answers the probe (an SPI EEPROM need not); otherwise a red line
  // and the window back to ready.
  bool SpiChipPresent();
  // Finds the chip in the socket in the chip table by its JEDEC id, then by its RES id, and
  // makes a single match the active chip; several matches open a chip window with only them.
  void ReadChipId(std::uint8_t mode);
  void MmAutoSelClick();
  void SBAutoSelClick();
  void SBReadPopupClick();
  // JEDEC, RES and REMS ids to the log (also the SPI menu's Read ID item).
  void SBIdClick();
  void UID1Click();

  // ---- the chip window and the active chip ----
  // The start's chip: the one of --sim when there is one (it stays the chip to work with until
  // the user chooses another), else the stored [Chip] Type.
  void TakeStartChip(const std::string& storedName);
  // The chip window that serves the table's events until the first one is opened.
  void CreateChipWindow();
  void MmChipSelect2Click();
  // Makes the chip table's current record the active chip and shows it; a 1.8 V part is warned
  // about only when the user chose it in the chip window.
  void SetParams(bool chipWindowActive = false);
  // A simulated chip that the chip list lacks is not the active chip: said in red.
  void WarnIfStartChipMissing();
  // The chip window goes before the main window's widgets, being one of them.
  void ReleaseWindow() { ChForm.reset(); }

 private:
  // TChFormHost
  int InterfaceLang() const override;
  TChFormPlace ShowPlace() override;
  void StorePlace(int top, int left) override;
  void ChooseChip(bool windowActive) override;
  void ShowException(const std::string& text) override;
  ChipEditorFiles EditorFiles() const override;

  // The chip table's events, handed to the newest chip window.
  void ClientDataSetFilterRecord(ChipTable& table, bool& accept);
  void ClientDataSetAfterScroll(ChipTable& table);
  // The chip window with the several records an identifier matched.
  void ShowIdMatches();

  MainContext& ctx_;
  BufferCommands& buffer_;
  // The newest chip window: the table's events go to it.
  std::unique_ptr<ChipWindow> ChForm;
  // The chip of --sim is the active one and no chip has been chosen since: the chip window
  // opens on it, not on the stored [Chip] Type.
  bool startChipActive_ = false;
  bool waitStopped_ = false;  // Stop during the wait for a busy chip
};

}  // namespace fennark
