#pragma once
// The main window's program logic without the window toolkit, as the window sees it: every
// handler of the window under its documented name, wired here to the commands of its concern.
// The commands work on one MainContext, which the window (or a test rig) owns and keeps for
// as long as this logic lives:
//   AdapterConnection  the adapter's opening, arrival and removal, the I2C settings
//   BufferCommands     the hex view, the Buffer menu, the dump files, the search
//   ChipSelection      the identifier commands, the automatic selection, the chip window
//   SpiChipCommands    chip erase, write-protection removal, the status-register window
//   DeviceOperations   read, compare, blank check, write, the script, the workers' reports
//   ShellCommands      language, about box, update check, folders, start-up and close
//
// Everything here runs on the user-interface thread. Workers and the adapter's notification
// thread reach it through the window channel, which MainContext::DrainMessages hands to
// Dispatch.

#include "shell/app/adapter_connection.h"
#include "shell/app/buffer_commands.h"
#include "shell/app/chip_selection.h"
#include "shell/app/device_operations.h"
#include "shell/app/main_context.h"
#include "shell/app/shell_commands.h"
#include "shell/app/spi_chip_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fennark {

class TFMainLogic : private ScriptSteps {
 public:
  // Takes the context's messages; the context must outlive this logic.
  explicit TFMainLogic(MainContext& context);
  ~TFMainLogic();
  TFMainLogic(const TFMainLogic&) = delete;
  TFMainLogic& operator=(const TFMainLogic&) = delete;

  // ---- the window channel: worker messages and adapter events ----
  void Dispatch(const TMessage& message);

  // ---- adapter link ----
  void InitDevice() { adapter_.InitDevice(); }
  void OnDeviceNotify(std::uint32_t event) { adapter_.OnDeviceNotify(event); }
  void Mm_SPEED_LOWClick(int tag) { adapter_.Mm_SPEED_LOWClick(tag); }
  void MmAckClick(bool checked) { adapter_.MmAckClick(checked); }
  void N0x001Click(int tag) { adapter_.N0x001Click(tag); }
  void I2C1Click() {}  // the disabled popup item "Автовыбор I2C чипа" has nothing to do

  // ---- device operations ----
  void MmReadClick() { operations_.MmReadClick(); }
  void MmCompareClick() { operations_.MmCompareClick(); }
  void MmCheckFFClick() { operations_.MmCheckFFClick(); }
  void MmWriteClick() { operations_.MmWriteClick(); }
  void ScEraseClick(Widget item, bool checked) { operations_.ScEraseClick(item, checked); }
  void ScRunClick() { operations_.ScRunClick(); }
  void SetPBarPos(int code) { operations_.SetPBarPos(code); }
  void SBStopClick() { operations_.SBStopClick(); }
  void FormKeyUp(int key) { operations_.FormKeyUp(key); }

  // ---- SPI chip commands ----
  void MmSpiEraseClick() { spi_.MmSpiEraseClick(); }
  void MmUnprotectClick() { spi_.MmUnprotectClick(); }
  void SBStatRegsClick() { spi_.SBStatRegsClick(); }
  void MmRdStatRegClick() { spi_.MmRdStatRegClick(); }
  void MmWrStatRegClick() { spi_.MmWrStatRegClick(); }

  // ---- identification and chip selection ----
  std::uint32_t GetSpiId() { return selection_.GetSpiId(); }
  void MmAutoSelClick() { selection_.MmAutoSelClick(); }
  void SBAutoSelClick() { selection_.SBAutoSelClick(); }
  void SBReadPopupClick() { selection_.SBReadPopupClick(); }
  void SBIdClick() { selection_.SBIdClick(); }
  void UID1Click() { selection_.UID1Click(); }
  void MmChipSelect2Click() { selection_.MmChipSelect2Click(); }

  // ---- buffer, files and search ----
  void MmFillBuferClick() { buffer_.MmFillBuferClick(); }
  void EFillKeyPress(char& key, const std::string& text) { buffer_.EFillKeyPress(key, text); }
  void FillBufClick(const std::string& text) { buffer_.FillBufClick(text); }
  void MmSwapClick() { buffer_.MmSwapClick(); }
  void MmCheckSumClick() { buffer_.MmCheckSumClick(); }
  void ActUndoExecute() { buffer_.ActUndoExecute(); }
  void BitBtnClick() { buffer_.BitBtnClick(); }
  std::string CompareGridCellText(int column, int row) const { return buffer_.CompareGridCellText(column, row); }
  void CompareGridSelectCell(int row) { buffer_.CompareGridSelectCell(row); }
  void ActOpenExecute() { buffer_.ActOpenExecute(); }
  bool ActSaveExecute() { return buffer_.ActSaveExecute(); }
  void mFileClick() { buffer_.mFileClick(); }
  void Hist1Click(std::size_t index) { buffer_.Hist1Click(index); }
  void HexEditorDropFile(const std::string& path) { buffer_.HexEditorDropFile(path); }
  void OpenHandedFile(const std::string& path) { buffer_.OpenHandedFile(path); }
  void EdFindEnter(const std::string& text) { buffer_.EdFindEnter(text); }
  void EdFindChange(const std::string& text) { buffer_.EdFindChange(text); }
  void EdFindKeyPress(char& key, const std::string& text, int mode) { buffer_.EdFindKeyPress(key, text, mode); }
  void MyButtonClick() { buffer_.MyButtonClick(); }
  void CBSearchChange() { buffer_.CBSearchChange(); }
  void MmSearchClick() { buffer_.MmSearchClick(); }
  void SBFindClick(const std::string& text, int mode) { buffer_.SBFindClick(text, mode); }
  void MmSearchNextClick(const std::string& text, int mode) { buffer_.MmSearchNextClick(text, mode); }

  // ---- shell: settings, language, about, update ----
  void MmBinClick(int tag) { shell_.MmBinClick(tag); }
  void MmDirectoryClick() { shell_.MmDirectoryClick(); }
  void MmOpenDirClick() { shell_.MmOpenDirClick(); }
  void SBCalcClick() { shell_.SBCalcClick(); }
  void MmRusClick(int tag) { shell_.MmRusClick(tag); }
  void SBAboutClick() { shell_.SBAboutClick(); }
  void ChUpdButtonClick() { shell_.ChUpdButtonClick(); }
  bool UpdateCheckRunning() const { return shell_.UpdateCheckRunning(); }
  std::string AdapterInUse() const { return adapter_.AdapterInUse(); }
  const std::string& DownloadPageUrl() const { return shell_.DownloadPageUrl(); }

  // ---- start-up and close ----
  void FormCreate() { shell_.FormCreate(); }
  void FormShow() { shell_.FormShow(); }
  void ActExitExecute() { shell_.ActExitExecute(); }
  bool FormCloseQuery() { return shell_.FormCloseQuery(); }
  UnaskedClose CloseWithoutQuestions() { return shell_.CloseWithoutQuestions(); }
  void FormDestroy() { shell_.FormDestroy(); }

 private:
  // ScriptSteps: the blank check the buffer's refresh evaluated goes on with the script.
  void ClickMmWrite() override { operations_.MmWriteClick(); }
  void ClickMmCompare() override { operations_.MmCompareClick(); }

  MainContext& ctx_;
  BufferCommands buffer_;
  ChipSelection selection_;
  SpiChipCommands spi_;
  DeviceOperations operations_;
  AdapterConnection adapter_;
  ShellCommands shell_;
};

}  // namespace fennark
