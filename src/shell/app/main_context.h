#pragma once
// What the main window's commands share: the adapter and its I2C settings, the active chip and
// the chip table, the dump buffer and the document the hex view shows, the state of the device
// operation, the interface language, the log, the window channel and the workers. Each concern's
// commands (AdapterConnection, BufferCommands, ChipSelection, SpiChipCommands, DeviceOperations,
// ShellCommands) work on one context; TFMainLogic wires the window's handlers to them. The
// context reaches the screen only through TFMainView.
//
// Everything here runs on the user-interface thread. Workers and the adapter's notification
// thread reach it through the window channel, whose messages DrainMessages hands to the dispatch
// that TFMainLogic sets.

#include "base/log.h"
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
#include "shell/language.h"
#include "shell/update_check.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fennark {

class Ch341;

// The caption of the plain message boxes and of the exception display.
extern const char* const kMessageTitle;  // "Fennark"

// The one adapter the program talks to.
constexpr std::uint32_t DeviceIndex = 0;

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
  UpdateCheckOptions UpdateCheck;
  // How long SetPBarPos pauses on an erase tick; tests shorten it.
  std::chrono::milliseconds EraseTickPause{100};
};

// The adapter as the commands use it: the handle of the last open and the I2C settings.
struct AdapterState {
  std::int32_t DeviceHandle = 0;  // -1 no adapter, 0 before the first open
  int I2CSpeed = 0;
  std::uint8_t AckTestMode = 1;
  std::uint8_t I2CSlaveAddress = 0xA0;
};

class MainContext final : public LogSink {
 public:
  MainContext(Ch341& lib, TFMainView& view, TFMainOptions options = {});
  // Stops the adapter notifications, closes the window channel (no worker may wait in a send on
  // a window that is going away), then lets a running worker end and waits for it.
  ~MainContext() override;
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;

  // ---- what the commands work with ----
  Ch341& Lib() { return lib_; }
  TFMainView& View() { return view_; }
  const TFMainOptions& Options() const { return options_; }
  InterfaceLanguage& Language() { return language_; }
  AdapterState& Adapter() { return adapter_; }
  // The active chip and the chip table.
  TChipParams& ChipParams() { return chipParams_; }
  ChipDatabase& ChipBase() { return chipBase_; }
  // The dump buffer, and the document the hex view shows and edits.
  BufferState& Buffer() { return buffer_; }
  HexDocument& Hex() { return hex_; }
  // Where the automatic copies of the reads go.
  std::string& DumpFolder() { return dumpFolder_; }
  OperationState& Operation() { return op_; }

  // ---- the active chip ----
  std::uint32_t ImageSize() const;  // ChipSize within the dump buffer
  bool IsSpi() const;
  bool IsI2c() const;

  // ---- log, boxes, control states, status bar ----
  void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) override;
  void ShowMessage(const std::string& text);
  void ShowException(const std::string& text);
  void ActivateControls(std::int32_t mode);
  // The last state ActivateControls set; -1 before the first.
  std::int32_t ControlMode() const { return controlMode_; }
  StatusBarTexts StatusPanels() const;
  void RepaintStatusBar();

  // ---- the progress bar ----
  // The new maximum, the bar back at 0.
  void SetProgressMaximum(std::uint32_t maximum);
  void ShowProgress(int position);
  int ProgressPosition() const { return progressPosition_; }

  // ---- the window channel and the workers ----
  const std::shared_ptr<WindowChannel>& Channel() const { return channel_; }
  // Who handles the channel's messages.
  void SetDispatch(std::function<void(const TMessage&)> dispatch) { dispatch_ = std::move(dispatch); }
  // Handles every message waiting in the window channel (nothing when already inside a drain:
  // the outer drain takes them).
  std::size_t DrainMessages();
  // The window's message processing and then the channel.
  void ProcessMessages();
  // A device worker on the active chip and the dump buffer; the window is busy with it until
  // its terminal message. False (back to ready) when none could be started.
  bool LaunchWorker(WorkerRoutine routine, const std::function<void(TThreadParams&)>& fill);
  // The same for a worker without a block (the erase).
  bool LaunchWorkerWithoutBlock(WorkerRoutine routine);
  // The running worker writes or erases the chip.
  bool WorkerChangesChip() const { return workerChangesChip_; }
  // The last worker's id, 0 before the first.
  std::uint32_t ThreadId() const { return launcher_.ThreadId; }
  // True when no worker runs any more, within timeout.
  bool WaitForWorkers(std::chrono::milliseconds timeout) { return launcher_.WaitForWorkers(timeout); }

  // ---- the close ----
  // The close questions were answered for this close.
  bool CloseConfirmed() const { return closeConfirmed_; }
  void SetCloseConfirmed() { closeConfirmed_ = true; }
  // Closed without questions: nothing is started any more.
  bool Closing() const { return closing_; }
  void SetClosing() { closing_ = true; }

 private:
  WorkerContext MakeWorkerContext();
  void WorkerLaunched(WorkerRoutine routine);

  Ch341& lib_;
  TFMainView& view_;
  const TFMainOptions options_;
  InterfaceLanguage language_;
  AdapterState adapter_;
  TChipParams chipParams_;
  ChipDatabase chipBase_;
  BufferState buffer_;
  HexDocument hex_;
  std::string dumpFolder_;
  OperationState op_;
  std::int32_t controlMode_ = -1;
  int progressPosition_ = 0;
  int progressMaximum_ = 32;
  std::shared_ptr<WindowChannel> channel_ = std::make_shared<WindowChannel>();
  std::function<void(const TMessage&)> dispatch_;
  bool draining_ = false;
  bool workerChangesChip_ = false;
  bool closeConfirmed_ = false;
  bool closing_ = false;
  // Last: a running worker ends before the buffer and the channel it uses go away.
  WorkerLauncher launcher_;
};

}  // namespace fennark
