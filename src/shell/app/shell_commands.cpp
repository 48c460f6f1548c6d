/*
 * Carries out the main window's general commands: settings menu, calculator, update check,
 * start-up and close. State is reached through the shared MainContext, and work on the buffer,
 * chip and adapter is passed to their own command objects. FormCreate applies the saved settings
 * and the language, and has to run before FormShow, which loads the chip list, opens the adapter
 * and then the file from the command line. Closing has an asking path and an unasked one; the
 * Closing and CloseConfirmed marks in the context keep the questions from being repeated and the
 * settings from being written again after an unasked close.
 */
#include "shell/app/shell_commands.h"

#include "base/text.h"
#include "engine/ch341.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/versions.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fennark {

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<std::string>& CalculatorPrograms() {
  static const std::vector<std::string> names = {"gnome-calculator", "kcalc", "galculator",
                                                 "mate-calc", "qalculate-gtk", "xcalc"};
  return names;
}

// The collaborators are kept by reference and must outlive this object. The update checker
// receives this object as its host while the constructor still runs.
ShellCommands::ShellCommands(MainContext& context, AdapterConnection& adapter, BufferCommands& buffer,
                             ChipSelection& selection, SpiChipCommands& spi, DeviceOperations& operations)
    : ctx_(context),
      adapter_(adapter),
      buffer_(buffer),
      selection_(selection),
      spi_(spi),
      operations_(operations),
      updateCheck_(
          std::make_unique<UpdateChecker>(static_cast<UpdateHost&>(*this), context, context.Options().UpdateCheck)) {}

ShellCommands::~ShellCommands() = default;

// ---- UpdateHost: what the update check asks of the window ----

void ShellCommands::PostToUiThread(std::function<void()> task) { ctx_.View().PostToUiThread(std::move(task)); }
void ShellCommands::AskYesNo(const std::string& text, const std::string& title,
                             std::function<void(bool yes)> answered) {
  ctx_.View().AskYesNo(text, title, std::move(answered));
}
void ShellCommands::OpenInBrowser(const std::string& url) { ctx_.View().OpenInBrowser(url); }
std::string ShellCommands::ChipListVersionText() const { return ctx_.ChipBase().ChipListVersionText(); }

// ---- the Settings menu, the dumps folder, the calculator ----

void ShellCommands::MmBinClick(int tag) {
  // 0 stands for BIN and 1 for BRG. The choice lives in the buffer state, from where the close
  // writes it to the settings.
  ctx_.Buffer().AutoSaveFormat = tag;
  ctx_.View().SetChecked(Widget::MmBin, tag == 0);
  ctx_.View().SetChecked(Widget::MmBrg, tag == 1);
  buffer_.HexEditorUpdate(false, false);
}

// A cancelled dialog leaves folder as it came in, and the result then tells whether that old
// folder exists. True therefore means a usable folder, not that the user chose one.
bool ShellCommands::SelectDirectory(const std::string& caption, const std::string& root, std::string& folder) {
  if (std::optional<std::string> chosen = ctx_.View().BrowseForFolder(caption, root)) folder = *chosen;
  // With an error code is_directory does not throw; a path that cannot be examined counts as no
  // directory.
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(folder), ec);
}

void ShellCommands::MmDirectoryClick() {
  // A copy is edited, so a choice that is not an existing directory leaves the current dump folder
  // unchanged.
  std::string folder = ctx_.DumpFolder();
  if (SelectDirectory("Укажите каталог для сохранения дампов", "", folder)) ctx_.DumpFolder() = folder;
}

void ShellCommands::MmOpenDirClick() {
  const std::string folder = ctx_.DumpFolder();
  // The folder is captured by value because the local variable is gone if the callback runs after
  // this method has returned.
  ctx_.View().OpenFolder(folder, [this, folder] {
    ctx_.PrintLog(
        ByLang(ctx_.Language().InterfaceLang(), "The folder could not be opened: ", "Не удалось открыть папку: ") +
            folder,
        clRed);
  });
}

void ShellCommands::FindCalc() {
  // An empty path means that no calculator was found; it disables the button here and makes
  // SBCalcClick do nothing.
  calcPath_ = ctx_.View().FindProgram(CalculatorPrograms());
  ctx_.View().SetEnabled(Widget::SBCalc, !calcPath_.empty());
}

void ShellCommands::SBCalcClick() {
  if (!calcPath_.empty()) ctx_.View().StartProgram(calcPath_);
}

void ShellCommands::MmRusClick(int tag) {
  TFMainView& view = ctx_.View();
  // The question speaks the language being left; the new one counts from here on.
  const bool fromRussian = ctx_.Language().InterfaceLang() == 0;
  // Switched before the question, so that a Yes runs the whole exit, its questions and the saved
  // settings included, in the new language.
  ctx_.Language().Use(tag);
  const MsgAnswer answer =
      fromRussian ? view.MessageBox("Язык интерфейса изменён, требуется перезапустить программу.\nПродолжить?",
                                    "Смена языка интерфейса", MsgIcon::Warning, MsgButtons::YesNo)
                  : view.MessageBox("Interface language was changed, you must restart application.          "
                                    "Click Yes to continue",
                                    "Changing interface language", MsgIcon::Warning, MsgButtons::YesNo);
  // No keeps the program running but does not bring the old language back: the new one is still
  // written at close. The window's texts are translated in FormCreate, which is why a restart is
  // asked for.
  if (answer == MsgAnswer::Yes) ActExitExecute();
}

// ---- the about box and the update check ----

void ShellCommands::SBAboutClick() {
  buffer_.CloseCompareView();
  ctx_.View().ShowAboutBox();
}

void ShellCommands::ChUpdButtonClick() {
  const std::string& url = ctx_.Options().UpdateFileUrl;
  if (url.empty()) {
    // Logged rather than ignored, because the user pressed the button and would otherwise see no
    // reaction.
    ctx_.PrintLog(
        ByLang(ctx_.Language().InterfaceLang(), "This build has no update address: it cannot check for updates.",
               "В этой сборке не задан адрес обновлений: проверить обновления нельзя."),
        clNavy);
    return;
  }
  updateCheck_->StartUpdateCheck(url);
}

bool ShellCommands::UpdateCheckRunning() const { return updateCheck_->UpdateCheckRunning(); }

const std::string& ShellCommands::DownloadPageUrl() const { return ctx_.Options().UpdateCheck.downloadPageUrl; }

// ---- start-up and close ----

void ShellCommands::FormCreate() {
  TFMainView& view = ctx_.View();
  const TFMainOptions& options = ctx_.Options();
  const std::string defaultDumpFolder = options.Files.DefaultDumpFolder;
  view.SetWindowCaption("Fennark version " + ProgramFileVersion());
  buffer_.ActUndoUpdate();
  FindCalc();
  view.DragAcceptFiles(true);

  const ProgramSettings s = ReadStartSettings(options.Files.SettingsFile, defaultDumpFolder, FileExists);
  std::string& dumpFolder = ctx_.DumpFolder();
  BufferState& buffer = ctx_.Buffer();
  dumpFolder = s.DumpFolder;
  buffer.AutoSaveFormat = s.AutoSaveFormat;
  // The chip list is not loaded yet. FormShow loads it, sets the chip's parameters and warns if
  // this chip is missing from it.
  selection_.TakeStartChip(s.ChipName);
  view.SetChecked(Widget::ScErase, s.ScErase);
  view.SetChecked(Widget::ScCheckFF, s.ScCheckFF);
  view.SetChecked(Widget::ScWrite, s.ScWrite);
  view.SetChecked(Widget::ScCompare, s.ScCompare);
  checkUpdateOnStart_ = s.CheckUpdateOnStart;
  InterfaceLanguage& language = ctx_.Language();
  language.Use(s.InterfaceLang);
  view.SetWindowPos(s.MainLeft, s.MainTop);

  // A negative language means that none was saved, and the system's default takes its place. This
  // has to be settled before ApplyLanguage translates the window.
  if (language.InterfaceLang() < 0) language.Use(GetDefaultLanguage());
  ApplyLanguage(language, view);

  std::error_code ec;
  // The saved folder may have been deleted or lie on a drive that is not there. The default folder
  // is then created if needed and becomes the current one, which the close will save.
  if (!std::filesystem::is_directory(std::filesystem::u8path(dumpFolder), ec)) {
    std::filesystem::create_directories(std::filesystem::u8path(defaultDumpFolder), ec);
    dumpFolder = defaultDumpFolder;
  }
  buffer.HistoryList = s.History;

  adapter_.TakeStartSettings(s);
  // The marks are set directly instead of through MmBinClick and MmRusClick, which would also
  // refresh the editor or ask for a restart.
  view.SetChecked(Widget::MmBin, buffer.AutoSaveFormat == 0);
  view.SetChecked(Widget::MmBrg, buffer.AutoSaveFormat == 1);
  view.SetChecked(Widget::MmRus, language.InterfaceLang() == 0);
  view.SetChecked(Widget::MmEng, language.InterfaceLang() == 1);

  adapter_.WatchAdapter();
  selection_.CreateChipWindow();
}

void ShellCommands::FormShow() {
  const TFMainOptions& options = ctx_.Options();
  const ChipListLoad loaded =
      ctx_.ChipBase().LoadChipList(options.Files.ChipListFile, ctx_.ChipParams().ChipName, ctx_);
  // Without the chip list file the start ends here: no adapter is opened, no file from the command
  // line is loaded and no update check begins. StartEnded is still called, as on the full path.
  if (loaded.outcome == ChipListLoad::Outcome::FileFailed) {
    ctx_.ShowMessage(loaded.message);
    buffer_.StartEnded();
    return;
  }
  if (loaded.outcome == ChipListLoad::Outcome::TableFailed) {
    // Unlike a missing file, a faulty table skips only the adapter and chip set-up; the command
    // line's file and the update check still follow.
    ctx_.ShowException(loaded.message);
  } else {
    // An exception from the adapter or the chip set-up is shown, and the start goes on below.
    try {
      ctx_.PrintLog(ByLang(ctx_.Language().InterfaceLang(), "Adapter in use: ", "Используется адаптер: ") +
                        adapter_.AdapterInUse(),
                    clNavy);
      if (!options.StartWarning.empty()) ctx_.PrintLog(options.StartWarning, clRed);
      adapter_.InitDevice();
      selection_.SetParams();
      selection_.WarnIfStartChipMissing();
      std::vector<std::uint8_t>& dump = ctx_.Buffer().DumpBuffer;
      // 0xFF is what an erased memory cell reads as, so the editor begins with the picture of a
      // blank chip.
      std::fill(dump.begin(), dump.end(), 0xFF);
      buffer_.HexEditorUpdate(false, false);
    } catch (const std::exception& e) {
      ctx_.ShowException(e.what());
    }
  }
  // Closed without questions while the start let the window run its events: nothing more.
  if (ctx_.Closing()) return;
  // Has to follow the fill above, which would otherwise overwrite the loaded file with 0xFF.
  if (!options.CommandLineFile.empty()) buffer_.OpenCommandLineFile(options.CommandLineFile);
  // A build without an update address has nothing to ask.
  if (!options.UpdateFileUrl.empty()) updateCheck_->StartUpdateCheck(options.UpdateFileUrl);
  buffer_.StartEnded();
}

void ShellCommands::ActExitExecute() {
  // The questions come before the final call: a user who keeps the window keeps the adapter.
  if (!ctx_.CloseConfirmed() && !ConfirmClose()) return;
  // Set before the window is closed, so that a FormCloseQuery that follows finds the questions
  // answered and does not ask them again.
  ctx_.SetCloseConfirmed();
  ctx_.Lib().CH341ResetDevice(DeviceIndex);
  ctx_.View().CloseWindow();
  ctx_.View().Terminate();
}

// True when the program may close. The running operation comes first and unsaved buffer changes
// second; a No to either keeps the window.
bool ShellCommands::ConfirmClose() {
  const int lang = ctx_.Language().InterfaceLang();
  // Only work that changes the chip is worth a question. A running read is stopped below without
  // one, since the chip's content does not suffer.
  if (ctx_.Operation().WorkerRunning && ctx_.WorkerChangesChip()) {
    // Stopping half way leaves the chip half written or half erased.
    const MsgAnswer stop = ctx_.View().MessageBox(
        ByLang(lang, "An operation is running: stop it and close?", "Выполняется операция: остановить её и закрыть?"),
        kMessageTitle, MsgIcon::Warning, MsgButtons::YesNo);
    if (stop != MsgAnswer::Yes) return false;
  }
  // Stops the work before the buffer question, so no worker is still filling the buffer while the
  // user decides about it. The result tells whether the adapter has to be opened again if the
  // window stays.
  const bool stopped = operations_.StopForClose();
  if (buffer_.BufferMayGo()) return true;
  // The window stays after all: the adapter the stop cut off is opened again.
  if (stopped && !ctx_.Closing()) adapter_.InitDevice();
  return false;
}

bool ShellCommands::FormCloseQuery() {
  // CloseWithoutQuestions has already written the settings and closed the adapter; going on would
  // do both a second time.
  if (ctx_.Closing()) return true;
  // Skipped when ActExitExecute has already had the answers.
  if (!ctx_.CloseConfirmed()) {
    const bool confirmed = ConfirmClose();
    // A close without questions came while a question was open: it has done the rest.
    if (ctx_.Closing()) return true;
    if (!confirmed) return false;
  }
  ctx_.SetCloseConfirmed();
  // Both ways of confirming meet here, so the settings are written after the last question and
  // hold the final state.
  const std::string failed = WriteCloseSettingsAndCloseAdapter();
  // Reported, and the program still closes: a settings file that cannot be written must not
  // keep the user from quitting.
  if (!failed.empty()) ctx_.ShowException(failed);
  return true;
}

UnaskedClose ShellCommands::CloseWithoutQuestions() {
  // A repeated call returns an empty result: the first one has done the work and reported any
  // error.
  if (ctx_.Closing()) return {};
  // Set before anything else, because a question still open or a start still under way looks at
  // this mark when it resumes and then leaves the rest alone.
  ctx_.SetClosing();
  selection_.StopWaiting();
  // The operation is stopped before the adapter is closed further down; a worker still running
  // would lose its device in mid-transfer.
  operations_.StopForClose();
  ctx_.SetCloseConfirmed();
  UnaskedClose closed;
  closed.settingsError = WriteCloseSettingsAndCloseAdapter();
  // Nobody was asked about the buffer, so the caller is told whether unsaved changes went with it.
  closed.bufferLost = ctx_.Buffer().BufferModified;
  return closed;
}

// Returns the error text, empty on success, instead of showing it: FormCloseQuery displays it,
// while the unasked close hands it to its caller.
std::string ShellCommands::WriteCloseSettingsAndCloseAdapter() {
  TFMainView& view = ctx_.View();
  const AdapterState& adapter = ctx_.Adapter();
  ProgramSettings s;
  s.AutoSaveFormat = ctx_.Buffer().AutoSaveFormat;
  s.I2CSpeed = adapter.I2CSpeed;
  s.AckTestMode = adapter.AckTestMode != 0;
  // The script marks and the window's position are read from the view itself, so this must run
  // while the window still exists.
  s.ScErase = view.Checked(Widget::ScErase);
  s.ScCheckFF = view.Checked(Widget::ScCheckFF);
  s.ScWrite = view.Checked(Widget::ScWrite);
  s.ScCompare = view.Checked(Widget::ScCompare);
  s.CheckUpdateOnStart = checkUpdateOnStart_;
  s.InterfaceLang = ctx_.Language().InterfaceLang();
  s.DumpFolder = ctx_.DumpFolder();
  view.GetWindowPos(&s.MainLeft, &s.MainTop);
  s.History = ctx_.Buffer().HistoryList;
  std::string failed;
  try {
    WriteCloseSettings(ctx_.Options().Files.SettingsFile, s);
  } catch (const std::exception& e) {
    // Kept instead of thrown on, so that the adapter below is closed even when the settings could
    // not be written.
    failed = e.what();
  }
  // A handle of 0 means that no device is open, and there is nothing to close.
  if (adapter.DeviceHandle != 0) ctx_.Lib().CH341CloseDevice(DeviceIndex);
  return failed;
}

void ShellCommands::FormDestroy() {
  // The cancel message is only posted; nothing here waits for the thread to end. An id of 0 means
  // there is no thread to tell.
  if (ctx_.ThreadId()) PostThreadMessage(ctx_.ThreadId(), WM_THREAD_CANCEL, 0, 0);
  ctx_.View().DragAcceptFiles(false);
  selection_.ReleaseWindow();
  spi_.ReleaseWindow();
}

}  // namespace fennark
