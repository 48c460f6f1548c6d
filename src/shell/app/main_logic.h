#pragma once
// The main window's program logic without the window toolkit: the adapter link, the device
// commands and their completion, the buffer and shell commands, start-up and close. It holds the
// program-wide values the commands share and reaches the screen only through TFMainView.
//
// Everything here runs on the user-interface thread. Workers and the adapter's notification
// thread reach it through the window channel, which the window drains into Dispatch.

#include "base/log.h"
#include "buffer/buffer_logic.h"
#include "buffer/dump_state.h"
#include "buffer/hex_document.h"
#include "chipbase/chip_editor.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "engine/thread_messages.h"
#include "engine/worker_launch.h"
#include "shell/app/control_states.h"
#include "shell/app/main_view.h"
#include "shell/app/operation_state.h"
#include "shell/update_check.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fennark {

class Ch341;

// An adapter event (WParam: 0 removed, 1 about to be removed, 3 arrived), handed from the
// library's notification thread to the user-interface thread through the window channel, so it
// is handled in order with the workers' messages.
constexpr std::uint32_t WM_DEVICE_NOTIFY = WM_USER + 16;

// The caption of the plain message boxes and of the exception display.
extern const char* const kMessageTitle;  // "Fennark"

// Where the logic keeps its files.
struct TFMainFiles {
  std::string SettingsFile;
  std::string ChipListFile;
  std::string DefaultDumpFolder;
  // The user's ChipList.dat, Chip_List.xls and Chip.txt, as the database editor writes them.
  ChipEditorFiles Editor;
  // The program's own places (FilePath).
  static TFMainFiles Program();
};

struct TFMainOptions {
  TFMainFiles Files = TFMainFiles::Program();
  std::string CommandLineFile;  // the dump file named on the command line, or ""
  // The chip the start activates in place of [Chip] Type, for this run only: the simulated
  // adapter's chip. "" for the stored one.
  std::string StartChip;
  // A red line the start logs after the adapter's: what kept the simulated chip from being made.
  std::string StartWarning;
  std::string UpdateFileUrl = fennark::UpdateFileUrl;
  TUpdateCheckOptions UpdateCheck;
  // How long SetPBarPos pauses on an erase tick; tests shorten it.
  std::chrono::milliseconds EraseTickPause{100};
};

// What a close without questions leaves to be told (there is no window to tell it in).
struct TUnaskedClose {
  bool bufferLost = false;    // the buffer held changes, which were not saved
  std::string settingsError;  // the settings file could not be written: why
};

// The tool the calculator button starts, looked for on the search path in this order.
const std::vector<std::string>& CalculatorPrograms();

class TFMainLogic : public LogSink {
 public:
  TFMainLogic(Ch341& lib, TFMainView& view, TFMainOptions options = {});
  // Stops the adapter notifications, lets a running worker end and waits for it.
  ~TFMainLogic() override;
  TFMainLogic(const TFMainLogic&) = delete;
  TFMainLogic& operator=(const TFMainLogic&) = delete;

  // ---- log and control states ----
  void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) override;
  void ActivateControls(std::int32_t mode);
  TStatusPanels StatusPanels() const;
  void RepaintStatusBar();

  // ---- adapter link ----
  void InitDevice();
  // On the user-interface thread: what an adapter event does.
  void OnDeviceNotify(std::uint32_t event);
  void Mm_SPEED_LOWClick(int tag);
  void MmAckClick(bool checked);
  void N0x001Click(int tag);
  void I2C1Click() {}  // the disabled popup item "Автовыбор I2C чипа" has nothing to do
  static std::vector<TMenuItemDesc> SlaveAddressMenu(int storedSlaveAdr);

  // ---- device operations ----
  void MmReadClick();
  void MmCompareClick();
  void MmCheckFFClick();
  void MmWriteClick();
  void IICReadChip();
  void IICWriteChip();
  void SPIReadChip();
  void SPIWriteChip();
  void SPIWriteSST();
  // The SPI identifier probe: JEDEC id, the RES id when that reads all ones, 0xFFFFFF after a
  // failed transfer (logged).
  std::uint32_t GetSpiId();

  // ---- erase and write-protection removal ----
  void MmSpiEraseClick();
  // Clears the status registers; an MX25L2026 gets its own sequence first and a chip erase
  // after them.
  void MmUnprotectClick();
  void UnprotectMX25L2026();

  // ---- status-register window ----
  void SBStatRegsClick();
  void MmRdStatRegClick();
  void MmWrStatRegClick();

  // ---- operation script ----
  // The click on a mark item (ScErase, ScCheckFF, ScWrite, ScCompare): its pending flag takes
  // the item's new check state at once.
  void ScEraseClick(Widget item, bool checked);
  void ScRunClick();

  // ---- chip identification and SPI auto-select ----
  // The RES id, 0xFFFF (no answer) when the read fails.
  std::uint32_t GetSpiIdAB();
  // Finds the chip in the socket in the chip table by its JEDEC id, then by its RES id, and
  // makes a single match the active chip; several matches open a chip window with only them.
  void ReadChipId(std::uint8_t mode);
  void MmAutoSelClick();
  void SBAutoSelClick();
  void SBReadPopupClick();
  // JEDEC, RES and REMS ids to the log (also the SPI menu's Read ID item).
  void SBIdClick();
  void UID1Click();

  // ---- chip selection ----
  void MmChipSelect2Click();
  // Makes the table's current record the active chip and stores its name at once; the user
  // choosing in the chip window (chipWindowActive) is warned about a 1.8 V part.
  void ChooseChip(bool chipWindowActive);
  // The chip table's events, handed to the newest chip window.
  void ClientDataSetFilterRecord(TChipTable& table, bool& accept);
  void ClientDataSetAfterScroll(TChipTable& table);

  // ---- worker messages ----
  void Dispatch(const TMessage& message);
  // Handles every message waiting in the window channel (nothing when already inside a drain:
  // the outer drain takes them).
  std::size_t DrainMessages();
  void OnThreadProgress(const TMessage& message);
  void OnThreadError(const TMessage& message);
  void SetPBarPos(int code);
  void SBStopClick();
  void FormKeyUp(int key);
  // The window's message processing and then the channel.
  void ProcessMessages();
  const std::shared_ptr<WindowChannel>& Channel() const { return channel_; }
  std::uint32_t ThreadId() const { return launcher_.ThreadId; }

  // ---- buffer commands ----
  // What the hex view shows and edits; the window's hex widget observes it.
  HexDocument& Hex() { return hex_; }
  const HexDocument& Hex() const { return hex_; }
  void HexEditorChange() { buffer_.HexEditorChange(); }
  void HexEditorSelectionChanged() { buffer_.HexEditorSelectionChanged(); }
  void HexEditorUpdate(bool compare, bool blank);  // from DumpBuffer, ChipSize bytes
  void MmFillBuferClick();
  // The key filter of the fill edit: Enter clicks OK with the edit's text, Esc hides the box.
  void EFillKeyPress(char& key, const std::string& text);
  void FillBufClick(const std::string& text);
  static void SetDig(char& key);
  void MmSwapClick();
  void MmCheckSumClick() { buffer_.CheckSum(); }
  void ActUndoExecute();
  // The undo item and tool button follow what the view can undo.
  void ActUndoUpdate();
  void BitBtnClick() { buffer_.BitBtnClick(); }
  std::string CompareGridCellText(int column, int row) const {
    return buffer_.CompareGridCellText(column, row);
  }
  void CompareGridSelectCell(int row) { buffer_.CompareGridSelectCell(row); }

  // ---- dump files ----
  void ActOpenExecute();
  // The File menu opens: the recent files become its items.
  void mFileClick();
  // The recent-file item of index i (Hist1 is 0).
  void Hist1Click(std::size_t index);
  // A file dropped on the hex view.
  void HexEditorDropFile(const std::string& path);

  // ---- search ----
  // The search edit's placeholder: "Enter text or hex data to search for:".
  static const char* const FindPlaceholder;
  void EdFindEnter(const std::string& text);
  void EdFindChange(const std::string& text);
  // The search edit's key filter: the hex key filter in mode 0 (hexadecimal); Enter searches.
  void EdFindKeyPress(char& key, const std::string& text, int mode);
  void MyButtonClick();
  void CBSearchChange();
  void MmSearchClick();
  void SBFindClick(const std::string& text, int mode);
  // Search again (F3): the search button's search behind the last match; with an empty search
  // text, the search edit takes the focus as Search does.
  void MmSearchNextClick(const std::string& text, int mode);

  // ---- shell commands ----
  void MmBinClick(int tag);
  void MmDirectoryClick();
  bool SelectDirectory(const std::string& caption, const std::string& root, std::string& folder);
  void MmOpenDirClick();
  void FindCalc();
  void SBCalcClick();
  void ActExitExecute();
  // True when the buffer was written to the chosen file.
  bool ActSaveExecute();
  // The language items `MmRus` (tag 0) and `MmEng` (tag 1): the new language is in use at once
  // for the texts picked where they are used; Yes to the restart question ends the program as
  // Exit does, and the close stores the language in [Lang] Id.
  void MmRusClick(int tag);
  // Closes the compare view, then shows the about box.
  void SBAboutClick();
  // The about box's "Check for updates": the update check, unless the build has no update
  // address, which a navy line says instead.
  void ChUpdButtonClick();
  bool UpdateCheckRunning() const { return updateCheck_->UpdateCheckRunning(); }
  // What the about box shows of the program's state.
  std::string AdapterInUse() const;
  // The download page of the update questions, which the about box's web link opens too.
  const std::string& DownloadPageUrl() const { return options_.UpdateCheck.downloadPageUrl; }

  // ---- start-up and close ----
  void FormCreate();
  void FormShow();
  // The start's dump file named on the command line, read by its extension.
  void OpenCommandLineFile(const std::string& path);
  // A file a later start of the program handed over: opened as the start opens its command-line
  // file, once the start sequence has run; while an operation runs it is not opened, and a red
  // line says so, as it says why a file that cannot be loaded was not. A modified buffer is
  // asked about first. "" opens nothing.
  void OpenHandedFile(const std::string& path);
  // Asks what a close needs to ask (a running write or erase, a modified buffer), then writes
  // the settings and closes the adapter. False: the user kept the window (No to stopping the
  // operation, Cancel, a save that did not happen); nothing was closed.
  bool FormCloseQuery();
  // The close of a program that was told to end (a signal: the session ends, kill): nothing is
  // asked and nothing shown. A running operation is stopped, the settings are written and the
  // adapter is closed; a modified buffer is not saved. Says what the caller must tell.
  TUnaskedClose CloseWithoutQuestions();
  void FormDestroy();
  // Makes the chip table's current record the active chip and shows it; a 1.8 V part is warned
  // about only when the user chose it in the chip window.
  void SetParams(bool chipWindowActive = false);

  // ---- the device operation ----
  const OperationState& Operation() const { return op_; }
  // Tests start from the state a command or the script would leave; nothing else sets it from
  // outside.
  void SetOperationForTest(const OperationState& state) { op_ = state; }

  // ---- program-wide values ----
  static constexpr std::uint32_t DeviceIndex = 0;
  std::int32_t DeviceHandle = 0;  // -1 no adapter, 0 before the first open
  int I2CSpeed = 0;
  std::uint8_t AckTestMode = 1;
  std::uint8_t I2CSlaveAddress = 0xA0;
  TChipParams ChipParams;
  TChipBase ChipBase;
  // The newest chip window: the table's events go to it.
  std::unique_ptr<TChipWindow> ChForm;
  // The newest status-register window; the Read command reads the registers through it.
  std::unique_ptr<TFRegsWindow> FRegs;
  BufferState Buffer;
  std::string DumpFolder;
  bool CheckUpdateOnStart = true;
  int ProgressPosition = 0;
  int ProgressMaximum = 32;

 private:
  class BufferHostImpl;
  class UpdateHostImpl;
  class ChipWindowHostImpl;
  class RegsWindowHostImpl;

  static constexpr std::uint32_t kNoAnswer = 0xFFFFFF;  // the probe's failure result
  static constexpr std::uint32_t kResAllOnes = 0xFFFF;  // nothing drives the data line

  std::uint32_t ImageSize() const;  // ChipSize within the dump buffer
  bool IsSpi() const;
  bool IsI2c() const;
  void ShowException(const std::string& text);
  void ShowMessage(const std::string& text);
  void SetProgressMaximum(std::uint32_t maximum);
  void CloseCompareView();
  // Where the file dialogs start: the current file's folder, else the dump folder.
  std::string FileDialogFolder() const;
  TWorkerContext WorkerContext();
  bool LaunchWorker(TWorkerRoutine routine, const std::function<void(TThreadParams&)>& fill);
  // The chip erase: progress to 100 and EraseSpiThread without a block.
  bool LaunchErase();
  // The newest register window, made on first use.
  TFRegsLogic& RegsWindow();
  // One frame of the unprotect sequence; a failure is logged (false) and the sequence goes on.
  bool UnprotectFrame(std::initializer_list<std::uint8_t> frame);
  void UnprotectStream();
  // Status registers 1, 2 and 3 cleared, each write after its own write enable; the registers
  // written are logged.
  void ClearStatusRegisters();
  void FillI2cBlock(TThreadParams& p);
  void FastRead();
  void FastWrite();
  void FastFailed(std::int64_t address);
  bool SpiChipPresent();
  // Before the identifier probe: a chip busy by its status register (an erase goes on after a
  // stop) is waited for, at most as long as the longest erase of its size, with a navy line.
  // False when it is still busy then, or the wait was stopped (said in red).
  bool WaitWhileSpiBusy();
  // After a failed write or erase: says in red when the status register shows block protection.
  void SayIfWriteProtected();
  void LogStatusRegisters();
  void ReadCompleted();
  void SaveDumpCopy();
  // The close questions; true when the window may close.
  bool ConfirmClose();
  // The close's question about a modified buffer, asked too before a file or a read replaces
  // it (Yes saves through Save As): true when the buffer may go (not modified, No, or Yes and
  // saved). One question at a time: a file handed over while it is open waits. Asked for a
  // handed-over file (handed), the answer is for the newest one, which *handed then names;
  // otherwise that file is opened after the command that asked.
  bool BufferMayGo(std::string* handed = nullptr);
  // The settings of the close to the settings file, then the adapter closed; the settings
  // file's error, "" when it was written.
  std::string WriteCloseSettingsAndCloseAdapter();
  // Stops a running worker for the close; true when there was one.
  bool StopWorkerForClose();
  // The device commands need an active chip; false (with the red line) when there is none.
  bool ChipActive();
  // The start sequence has run: files handed over meanwhile are opened now.
  void EndStart();
  void WarnIfStartChipMissing();
  TChFormHost& ChipWindowHost();
  TFRegsHost& RegsWindowHost();
  TChFormPlace ChipWindowShowPlace();
  void StoreChipWindowPlace(int top, int left);
  // The chip window with the several records an identifier matched.
  void ShowIdMatches();

  Ch341& Lib;
  TFMainView& View;
  OperationState op_;
  const TFMainOptions options_;
  std::shared_ptr<WindowChannel> channel_ = std::make_shared<WindowChannel>();
  HexDocument hex_;
  std::unique_ptr<BufferHostImpl> bufferHost_;
  BufferLogic buffer_;
  std::unique_ptr<UpdateHostImpl> updateHost_;
  std::unique_ptr<TUpdateCheck> updateCheck_;
  std::unique_ptr<ChipWindowHostImpl> chipHost_;
  std::unique_ptr<RegsWindowHostImpl> regsHost_;
  // The chip of --sim is the active one and no chip has been chosen since: the chip window
  // opens on it, not on the stored [Chip] Type.
  bool startChipActive_ = false;
  int checkedSlaveAddress_ = -1;  // the address item that carries the check mark
  bool workerChangesChip_ = false;  // the running worker writes or erases the chip
  bool closeConfirmed_ = false;     // the close questions were answered for this close
  bool closing_ = false;            // closed without questions: nothing is started any more
  bool stopWait_ = false;           // Stop during the wait for a busy chip
  std::string calcPath_;
  bool draining_ = false;
  std::int32_t controlMode_ = -1;  // the last state ActivateControls set
  bool started_ = false;           // the start sequence has run
  std::vector<std::string> handedDuringStart_;
  bool bufferQuestionOpen_ = false;
  // The newest file handed over while the buffer question was open.
  std::string handedWhileAsking_;
  // Last: a running worker ends before the buffer and the channel it uses go away.
  WorkerLauncher launcher_;
};

}  // namespace fennark
