#pragma once
// The main window's own commands: the autosave format and folder, the dumps folder and the
// calculator, the interface language, the about box and the update check, Exit, and the
// window's start and close.

#include "shell/app/adapter_connection.h"
#include "shell/app/buffer_commands.h"
#include "shell/app/chip_selection.h"
#include "shell/app/device_operations.h"
#include "shell/app/main_context.h"
#include "shell/app/spi_chip_commands.h"
#include "shell/update_check.h"

#include <memory>
#include <string>
#include <vector>

namespace fennark {

// What a close without questions leaves to be told (there is no window to tell it in).
struct UnaskedClose {
  bool bufferLost = false;    // the buffer held changes, which were not saved
  std::string settingsError;  // the settings file could not be written: why
};

// The tool the calculator button starts, looked for on the search path in this order.
const std::vector<std::string>& CalculatorPrograms();

class ShellCommands : private UpdateHost {
 public:
  ShellCommands(MainContext& context, AdapterConnection& adapter, BufferCommands& buffer, ChipSelection& selection,
                SpiChipCommands& spi, DeviceOperations& operations);
  ~ShellCommands() override;
  ShellCommands(const ShellCommands&) = delete;
  ShellCommands& operator=(const ShellCommands&) = delete;

  // ---- the Settings menu, the dumps folder, the calculator ----
  void MmBinClick(int tag);
  void MmDirectoryClick();
  void MmOpenDirClick();
  void SBCalcClick();
  // The language items `MmRus` (tag 0) and `MmEng` (tag 1): the new language is in use at once
  // for the texts picked where they are used; Yes to the restart question ends the program as
  // Exit does, and the close stores the language in [Lang] Id.
  void MmRusClick(int tag);

  // ---- the about box and the update check ----
  // Closes the compare view, then shows the about box.
  void SBAboutClick();
  // The about box's "Check for updates": the update check, unless the build has no update
  // address, which a navy line says instead.
  void ChUpdButtonClick();
  bool UpdateCheckRunning() const;
  // The download page of the update questions, which the about box's web link opens too.
  const std::string& DownloadPageUrl() const;

  // ---- start-up and close ----
  void FormCreate();
  void FormShow();
  void ActExitExecute();
  // Asks what a close needs to ask (a running write or erase, a modified buffer), then writes
  // the settings and closes the adapter. False: the user kept the window (No to stopping the
  // operation, Cancel, a save that did not happen); nothing was closed.
  bool FormCloseQuery();
  // The close of a program that was told to end (a signal: the session ends, kill): nothing is
  // asked and nothing shown. A running operation is stopped, the settings are written and the
  // adapter is closed; a modified buffer is not saved. Says what the caller must tell.
  UnaskedClose CloseWithoutQuestions();
  // The window goes: a running worker is told to stop, no more drops, and the chip and register
  // windows, children of the main window, go first.
  void FormDestroy();

 private:
  // UpdateHost
  void PostToUiThread(std::function<void()> task) override;
  void AskYesNo(const std::string& text, const std::string& title, std::function<void(bool yes)> answered) override;
  void OpenInBrowser(const std::string& url) override;
  std::string ChipListVersionText() const override;

  bool SelectDirectory(const std::string& caption, const std::string& root, std::string& folder);
  void FindCalc();
  // The close questions; true when the window may close.
  bool ConfirmClose();
  // The settings of the close to the settings file, then the adapter closed; the settings
  // file's error, "" when it was written.
  std::string WriteCloseSettingsAndCloseAdapter();

  MainContext& ctx_;
  AdapterConnection& adapter_;
  BufferCommands& buffer_;
  ChipSelection& selection_;
  SpiChipCommands& spi_;
  DeviceOperations& operations_;
  std::unique_ptr<UpdateChecker> updateCheck_;
  bool checkUpdateOnStart_ = true;  // [Options] as read at start, written back at close
  std::string calcPath_;
};

}  // namespace fennark
