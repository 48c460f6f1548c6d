#include "shell/app/main_logic.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "buffer/search.h"
#include "engine/adapter_cause.h"
#include "engine/ch341.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/versions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fennark {

const char* const kMessageTitle = "Fennark";

TFMainFiles TFMainFiles::Program() {
  // The editor writes the user's own ChipList.dat, never over an installed read-only copy.
  return {SettingsFilePath(), FilePath("", "ChipList.dat", TFileUse::Read), fennark::DefaultDumpFolder(),
          {FilePath("", "ChipList.dat", TFileUse::Write), FilePath("", "Chip_List.xls", TFileUse::Write), "Chip.txt"}};
}

const std::vector<std::string>& CalculatorPrograms() {
  static const std::vector<std::string> names = {"gnome-calculator", "kcalc", "galculator",
                                                 "mate-calc", "qalculate-gtk", "xcalc"};
  return names;
}

// What the buffer commands ask of the window.
class TFMainLogic::BufferHostImpl : public BufferHost {
 public:
  explicit BufferHostImpl(TFMainLogic& m) : m_(m) {}
  int InterfaceLang() const override { return fennark::InterfaceLang; }
  BufferChip ActiveChip() const override {
    return {m_.ChipParams.ChipName, m_.ChipParams.ChipFamily, m_.ChipParams.ChipSize};
  }
  bool CompareMode() const override { return m_.op_.CompareMode != 0; }
  bool BlankCheckMode() const override { return m_.op_.BlankCheckMode != 0; }
  bool ScWritePending() const override { return m_.op_.ScWritePending != 0; }
  bool ScComparePending() const override { return m_.op_.ScComparePending != 0; }
  void ClickMmWrite() override { m_.MmWriteClick(); }
  void ClickMmCompare() override { m_.MmCompareClick(); }
  bool WorkerRunning() const override { return m_.op_.WorkerRunning; }
  void HideCompareGrid() override { m_.View.HideCompareGrid(); }
  bool CompareViewVisible() const override { return m_.View.CompareViewVisible(); }
  void HideCompareView() override { m_.View.HideCompareView(); }
  void UpdateCompareGrid(int n) override { m_.View.ShowCompareView(n + 1); }
  void RepaintStatusBar() override { m_.RepaintStatusBar(); }
  void ViewUndoChanged() override { m_.ActUndoUpdate(); }
  void ShowMessage(const std::string& text) override { m_.ShowMessage(text); }
  void ShowErrorBox(const std::string& text) override {
    m_.View.MessageBox(text, "Error", TMsgIcon::Error, TMsgButtons::Ok);
  }

 private:
  TFMainLogic& m_;
};

// What the update check asks of the window.
class TFMainLogic::UpdateHostImpl : public TUpdateHost {
 public:
  explicit UpdateHostImpl(TFMainLogic& m) : m_(m) {}
  void PostToUiThread(std::function<void()> task) override { m_.View.PostToUiThread(std::move(task)); }
  void AskYesNo(const std::string& text, const std::string& title,
                std::function<void(bool yes)> answered) override {
    m_.View.AskYesNo(text, title, std::move(answered));
  }
  void OpenInBrowser(const std::string& url) override { m_.View.OpenInBrowser(url); }
  std::string ChipListVersionText() const override { return m_.ChipBase.ChipListVersionText(); }

 private:
  TFMainLogic& m_;
};

// What the chip window asks of the main window.
class TFMainLogic::ChipWindowHostImpl : public TChFormHost {
 public:
  explicit ChipWindowHostImpl(TFMainLogic& m) : m_(m) {}
  int InterfaceLang() const override { return fennark::InterfaceLang; }
  TChFormPlace ShowPlace() override { return m_.ChipWindowShowPlace(); }
  void StorePlace(int top, int left) override { m_.StoreChipWindowPlace(top, left); }
  void ChooseChip(bool windowActive) override { m_.ChooseChip(windowActive); }
  void ShowException(const std::string& text) override { m_.ShowException(text); }
  ChipEditorFiles EditorFiles() const override { return m_.options_.Files.Editor; }

 private:
  TFMainLogic& m_;
};

// What the status-register window asks of the main window.
class TFMainLogic::RegsWindowHostImpl : public TFRegsHost {
 public:
  explicit RegsWindowHostImpl(TFMainLogic& m) : m_(m) {}
  int InterfaceLang() const override { return fennark::InterfaceLang; }
  int StatRegCount() const override { return m_.ChipParams.StatRegCount; }
  std::string ChipFamily() const override { return m_.ChipParams.ChipFamily; }
  std::uint8_t& StatReg(int row) override {
    return row == 0 ? m_.Buffer.StatReg1 : row == 1 ? m_.Buffer.StatReg2 : m_.Buffer.StatReg3;
  }
  LogSink& Log() override { return m_; }

 private:
  TFMainLogic& m_;
};

TFMainLogic::TFMainLogic(Ch341& lib, TFMainView& view, TFMainOptions options)
    : Lib(lib),
      View(view),
      options_(std::move(options)),
      bufferHost_(std::make_unique<BufferHostImpl>(*this)),
      buffer_(Buffer, hex_, *bufferHost_, *this),
      updateHost_(std::make_unique<UpdateHostImpl>(*this)),
      updateCheck_(std::make_unique<TUpdateCheck>(*updateHost_, *this, options_.UpdateCheck)),
      chipHost_(std::make_unique<ChipWindowHostImpl>(*this)),
      regsHost_(std::make_unique<RegsWindowHostImpl>(*this)),
      launcher_(*this) {
  ChipBase.ClientDataSet.SetOnFilterRecord([this](TChipTable& t, bool& accept) { ClientDataSetFilterRecord(t, accept); });
  ChipBase.ClientDataSet.SetAfterScroll([this](TChipTable& t) { ClientDataSetAfterScroll(t); });
}

TChFormHost& TFMainLogic::ChipWindowHost() { return *chipHost_; }
TFRegsHost& TFMainLogic::RegsWindowHost() { return *regsHost_; }

TFMainLogic::~TFMainLogic() {
  // The chip window reads the chip table and calls this logic, as the register window does:
  // they go first.
  ChForm.reset();
  FRegs.reset();
  ChipBase.ClientDataSet.SetOnFilterRecord({});
  ChipBase.ClientDataSet.SetAfterScroll({});
  Lib.CH341SetDeviceNotify(DeviceIndex, nullptr, nullptr);
  // No worker may wait in a send on a window that is going away; the launcher then cancels a
  // running worker and waits for it.
  channel_->Close();
}

// ---- log and control states ----

void TFMainLogic::PrintLog(const std::string& text, TColor color, std::int64_t number) {
  View.PrintLog(text, color, number);
}

void TFMainLogic::ActivateControls(std::int32_t mode) {
  for (const TControlState& row : ControlStateTable()) {
    const TSwitch s = SwitchFor(row, mode);
    if (s == TSwitch::Keep) continue;
    View.SetEnabled(row.component, s == TSwitch::On);
  }
  if (mode == acBusy || mode == acNoDevice || mode == acReady) controlMode_ = mode;
  if (mode == acReady) op_.ReturnToReady();
}

TStatusPanels TFMainLogic::StatusPanels() const {
  const int lang = InterfaceLang;
  TStatusPanels p;
  if (Buffer.BufferModified) p.modified = ByLang(lang, "Buffer modified!", "Буфер изменён!");
  p.offset = ByLang(lang, "Offset ", "Смещение: ") + Buffer.OffsetText;
  p.checksum = Buffer.CheckSumText;
  p.lampRed = DeviceHandle == -1;
  p.lampHint = p.lampRed           ? ByLang(lang, "CH341 programmer not found", "Устройство CH341 не обнаружено")
               : DeviceHandle == 0 ? ByLang(lang, "CH341 programmer not opened yet", "Устройство CH341 ещё не открыто")
                                   : ByLang(lang, "CH341 programmer connected", "Устройство CH341 подключено");
  return p;
}

void TFMainLogic::RepaintStatusBar() { View.RepaintStatusBar(StatusPanels()); }

void TFMainLogic::ShowMessage(const std::string& text) {
  View.MessageBox(text, kMessageTitle, TMsgIcon::None, TMsgButtons::Ok);
}

void TFMainLogic::ShowException(const std::string& text) {
  View.MessageBox(text, kMessageTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

// ---- adapter link ----

namespace {

const char* SpeedText(int speed) {
  static const char* const texts[] = {"20KHz", "100KHz", "400KHz", "750KHz"};
  return speed >= 0 && speed < 4 ? texts[speed] : "";
}

}  // namespace

void TFMainLogic::InitDevice() {
  const int lang = InterfaceLang;
  Lib.CH341CloseDevice(DeviceIndex);
  DeviceHandle = Lib.CH341OpenDevice(DeviceIndex);
  if (DeviceHandle == -1) {
    PrintLog(ByLang(lang, "CH341 programmer not found!", "Устройство CH341 не обнаружено!"), clRed);
    const std::string cause = AdapterCauseLine(Lib.LastOpenFailure(), lang);
    if (!cause.empty()) PrintLog(cause, clRed);
    ActivateControls(acNoDevice);
  } else {
    // Bits 0 and 1 of the mode are the speed; the value goes as it is, whatever it holds.
    const auto mode = static_cast<std::uint8_t>(static_cast<std::int8_t>(I2CSpeed));
    if (Lib.CH341SetStream(DeviceIndex, mode)) {
      const std::string speed = SpeedText(I2CSpeed);
      const std::string address = "I2C Slave Address = 0x" + Hex2(I2CSlaveAddress) + "\n";
      PrintLog(lang != 0 ? "CH341 programmer detected,\nI2C bus frequency " + speed + "\n" + address
                         : "Устройство CH341 подключено, \nЧастота I2C " + speed + "\n" + address,
               clNavy);
    } else {
      PrintLog("CH341SetStream failed!", clRed);
    }
    ActivateControls(acReady);
  }
  RepaintStatusBar();
}

void TFMainLogic::OnDeviceNotify(std::uint32_t event) {
  switch (event) {
    case 0:
      PrintLog(ByLang(InterfaceLang, "CH341 programmer removed\n", "Устройство CH341 извлечено\n"), clNavy);
      Lib.CH341CloseDevice(DeviceIndex);
      DeviceHandle = -1;
      ActivateControls(acNoDevice);
      break;
    case 1:
      ShowMessage("detected device will be pulled");
      break;
    case 3:
      InitDevice();
      break;
    default:
      break;
  }
  RepaintStatusBar();
}

void TFMainLogic::Mm_SPEED_LOWClick(int tag) {
  if (const std::optional<Widget> old = SpeedItem(I2CSpeed)) View.SetChecked(*old, false);
  if (const std::optional<Widget> item = SpeedItem(tag)) View.SetChecked(*item, true);
  I2CSpeed = tag;
  InitDevice();
}

void TFMainLogic::MmAckClick(bool checked) {
  AckTestMode = checked ? 1 : 0;
  View.SetChecked(Widget::MmAck, checked);
  PrintLog(AckTestMode ? ByLang(InterfaceLang, "\nSelected mode \"Test ACK\"", "\nВыбран режим \"Проверка ACK\"")
                       : ByLang(InterfaceLang, "\nSelected mode \"No test ACK\"",
                                "\nВыбран режим \"Без проверки ACK\""),
           clNavy);
}

std::vector<TMenuItemDesc> TFMainLogic::SlaveAddressMenu(int storedSlaveAdr) {
  std::vector<TMenuItemDesc> items;
  items.reserve(256);
  for (int v = 0; v < 256; ++v) {
    items.push_back({SlaveAddressItem(v), "0x" + Hex2(static_cast<unsigned>(v)), v, v % 32 == 0,
                     v == storedSlaveAdr});
  }
  return items;
}

void TFMainLogic::N0x001Click(int tag) {
  if (checkedSlaveAddress_ >= 0) View.SetChecked(SlaveAddressItem(checkedSlaveAddress_), false);
  I2CSlaveAddress = static_cast<std::uint8_t>(tag & 0xFF);
  checkedSlaveAddress_ = I2CSlaveAddress;
  View.SetChecked(SlaveAddressItem(I2CSlaveAddress), true);
  PrintLog("\nI2C Slave Address = 0x" + Hex2(I2CSlaveAddress), clNavy);
  try {
    WriteSlaveAdr(options_.Files.SettingsFile, I2CSlaveAddress);
  } catch (const std::exception& e) {
    ShowException(e.what());
  }
}

// ---- worker messages ----

void TFMainLogic::Dispatch(const TMessage& message) {
  switch (message.Msg) {
    case WM_THREAD_PROGRESS:
      // The terminal message ends the running state before its handling may start the next
      // worker.
      if (message.LParam < 0) op_.WorkerRunning = false;
      OnThreadProgress(message);
      break;
    case WM_THREAD_ERROR:
      op_.WorkerRunning = false;
      OnThreadError(message);
      break;
    case WM_DEVICE_NOTIFY:
      OnDeviceNotify(static_cast<std::uint32_t>(message.WParam));
      break;
    default:
      break;
  }
}

std::size_t TFMainLogic::DrainMessages() {
  if (draining_) return 0;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(draining_);
  return channel_->Drain([this](const TMessage& m) { Dispatch(m); });
}

void TFMainLogic::ProcessMessages() {
  View.ProcessMessages();
  DrainMessages();
}

void TFMainLogic::SetPBarPos(int code) {
  switch (code) {
    case tsProgressReset:
      ProgressPosition = 0;
      break;
    case tsProgressStep:
      ++ProgressPosition;
      break;
    case tsEraseTick:
      ++ProgressPosition;
      std::this_thread::sleep_for(options_.EraseTickPause);
      if (ProgressPosition > 100) ProgressPosition = 0;
      break;
    default:
      break;
  }
  View.SetProgress(ProgressPosition, ProgressMaximum);
  ProcessMessages();
}

void TFMainLogic::SetProgressMaximum(std::uint32_t maximum) {
  ProgressMaximum = static_cast<int>(std::min<std::uint32_t>(maximum, 0x7FFFFFFF));
  ProgressPosition = 0;
  View.SetProgress(ProgressPosition, ProgressMaximum);
}

void TFMainLogic::SBStopClick() {
  stopWait_ = true;
  PostThreadMessage(launcher_.ThreadId, WM_THREAD_CANCEL, 0, 0);
}

void TFMainLogic::FormKeyUp(int key) {
  if (key == 27) SBStopClick();
}

// ---- buffer commands ----

std::uint32_t TFMainLogic::ImageSize() const { return std::min(ChipParams.ChipSize, DumpBufferSize); }

void TFMainLogic::HexEditorUpdate(bool compare, bool blank) {
  buffer_.HexEditorUpdate(Buffer.DumpBuffer.data(), ImageSize(), compare, blank);
}

void TFMainLogic::MmFillBuferClick() { View.ShowFillBox(ByLang(InterfaceLang, "Fill Buffer", "Заполнить буфер")); }

void TFMainLogic::SetDig(char& key) { fennark::SetDig(key); }

void TFMainLogic::EFillKeyPress(char& key, const std::string& text) {
  SetDig(key);
  if (key == 13) {
    FillBufClick(text);
  } else if (key == 27) {
    View.HideFillBox();
  }
}

void TFMainLogic::FillBufClick(const std::string& text) {
  buffer_.FillBufClick(text);
  View.HideFillBox();
  RepaintStatusBar();
}

void TFMainLogic::MmSwapClick() { buffer_.MmSwapClick(); }

void TFMainLogic::ActUndoExecute() { hex_.Undo(); }

void TFMainLogic::ActUndoUpdate() {
  const bool canUndo = hex_.CanUndo();
  View.SetEnabled(Widget::MmUndo, canUndo);
  View.SetEnabled(Widget::SBUndo, canUndo);
}

void TFMainLogic::CloseCompareView() {
  if (View.CompareViewVisible()) BitBtnClick();
}

// ---- dump files ----

std::string TFMainLogic::FileDialogFolder() const {
  if (!Buffer.CurrentFileName.empty()) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(std::filesystem::u8path(Buffer.CurrentFileName), ec);
    if (!ec && std::filesystem::is_directory(file.parent_path(), ec)) return file.parent_path().u8string();
  }
  return DumpFolder;
}

void TFMainLogic::ActOpenExecute() {
  if (!BufferMayGo()) return;
  const TOpenDialogResult chosen = View.OpenDialog(FileDialogFolder());
  if (chosen.path.empty()) return;
  buffer_.OpenFile(chosen.path, chosen.filterIndex);
  RepaintStatusBar();
}

void TFMainLogic::mFileClick() {
  const std::vector<std::string>& list = Buffer.HistoryList;
  for (std::size_t i = 0; i < list.size() && i < HistoryMax; ++i) {
    if (list[i].empty()) continue;
    View.SetVisible(Widget::MmSep1, true);
    View.SetVisible(Widget::MmHistory, true);
    View.SetVisible(HistItem(i), true);
    View.SetCaption(HistItem(i), HistoryCaption(i, list[i]).c_str());
  }
}

void TFMainLogic::Hist1Click(std::size_t index) {
  // Only a click that would load asks.
  if (index < Buffer.HistoryList.size() && !Buffer.HistoryList[index].empty() && !op_.WorkerRunning &&
      !BufferMayGo())
    return;
  buffer_.Hist1Click(index);
  RepaintStatusBar();
}

void TFMainLogic::HexEditorDropFile(const std::string& path) {
  if (!path.empty() && !op_.WorkerRunning && !BufferMayGo()) return;
  buffer_.DropFile(path);
  RepaintStatusBar();
}

// ---- search ----

const char* const TFMainLogic::FindPlaceholder = "Enter text or hex data to search for:";

void TFMainLogic::EdFindEnter(const std::string& text) {
  if (text == FindPlaceholder) View.SetEditText(Widget::EdFind, "");
}

void TFMainLogic::EdFindChange(const std::string& text) {
  View.SetEnabled(Widget::SBFind, !text.empty());
  View.SetVisible(Widget::MyButton, !text.empty());
}

void TFMainLogic::EdFindKeyPress(char& key, const std::string& text, int mode) {
  if (mode == SearchHex) SetDig(key);
  if (key == 13) SBFindClick(text, mode);
}

void TFMainLogic::MyButtonClick() { View.SetEditText(Widget::EdFind, ""); }

void TFMainLogic::CBSearchChange() {
  View.SetEditText(Widget::EdFind, "");
  hex_.SetCursorPos(0);
  View.FocusControl(Widget::EdFind);
}

void TFMainLogic::MmSearchClick() { View.FocusControl(Widget::EdFind); }

void TFMainLogic::SBFindClick(const std::string& text, int mode) { buffer_.SBFindClick(text, mode); }

void TFMainLogic::MmSearchNextClick(const std::string& text, int mode) {
  // With nothing to search for yet, the search edit is where to start.
  if (text.empty()) return MmSearchClick();
  SBFindClick(text, mode);
}

// ---- shell commands ----

void TFMainLogic::MmBinClick(int tag) {
  Buffer.AutoSaveFormat = tag;
  View.SetChecked(Widget::MmBin, tag == 0);
  View.SetChecked(Widget::MmBrg, tag == 1);
  HexEditorUpdate(false, false);
}

bool TFMainLogic::SelectDirectory(const std::string& caption, const std::string& root,
                                  std::string& folder) {
  if (std::optional<std::string> chosen = View.BrowseForFolder(caption, root)) folder = *chosen;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(folder), ec);
}

void TFMainLogic::MmDirectoryClick() {
  std::string folder = DumpFolder;
  if (SelectDirectory("Укажите каталог для сохранения дампов", "", folder)) DumpFolder = folder;
}

void TFMainLogic::MmOpenDirClick() {
  const std::string folder = DumpFolder;
  View.OpenFolder(folder, [this, folder] {
    PrintLog(ByLang(InterfaceLang, "The folder could not be opened: ", "Не удалось открыть папку: ") + folder, clRed);
  });
}

void TFMainLogic::FindCalc() {
  calcPath_ = View.FindProgram(CalculatorPrograms());
  View.SetEnabled(Widget::SBCalc, !calcPath_.empty());
}

void TFMainLogic::SBCalcClick() {
  if (!calcPath_.empty()) View.StartProgram(calcPath_);
}

void TFMainLogic::ActExitExecute() {
  // The questions come before the final call: a user who keeps the window keeps the adapter.
  if (!closeConfirmed_ && !ConfirmClose()) return;
  closeConfirmed_ = true;
  Lib.CH341ResetDevice(DeviceIndex);
  View.CloseWindow();
  View.Terminate();
}

void TFMainLogic::MmRusClick(int tag) {
  // The question speaks the language being left; the new one counts from here on.
  const bool fromRussian = InterfaceLang == 0;
  InterfaceLang = tag;
  const TMsgAnswer answer =
      fromRussian ? View.MessageBox("Язык интерфейса изменён, требуется перезапустить программу.\nПродолжить?",
                                    "Смена языка интерфейса", TMsgIcon::Warning, TMsgButtons::YesNo)
                  : View.MessageBox("Interface language was changed, you must restart application.          "
                                    "Click Yes to continue",
                                    "Changing interface language", TMsgIcon::Warning, TMsgButtons::YesNo);
  if (answer == TMsgAnswer::Yes) ActExitExecute();
}

void TFMainLogic::SBAboutClick() {
  CloseCompareView();
  View.ShowAboutBox();
}

void TFMainLogic::ChUpdButtonClick() {
  if (options_.UpdateFileUrl.empty()) {
    PrintLog(ByLang(InterfaceLang, "This build has no update address: it cannot check for updates.",
                    "В этой сборке не задан адрес обновлений: проверить обновления нельзя."),
             clNavy);
    return;
  }
  updateCheck_->StartUpdateCheck(options_.UpdateFileUrl);
}

std::string TFMainLogic::AdapterInUse() const { return Lib.Link().Description(); }

bool TFMainLogic::ActSaveExecute() {
  const TSaveDialogResult chosen = View.SaveDialog(FileDialogFolder());
  if (chosen.path.empty()) return false;
  // The dialog asked about the name it returned; the extension the format adds can name another
  // file, which is not replaced unasked.
  const std::string target = BufferLogic::SaveAsPath(chosen.path, chosen.filterIndex);
  if (!target.empty() && target != chosen.path && FileExists(target)) {
    const int lang = InterfaceLang;
    const TMsgAnswer replace = View.MessageBox(
        ByLang(lang, "File ", "Файл ") + target +
            ByLang(lang, " already exists.\nDo you want to replace it?", " уже существует.\nЗаменить его?"),
        ByLang(lang, "Save As", "Сохранить как"), TMsgIcon::Warning, TMsgButtons::YesNo);
    if (replace != TMsgAnswer::Yes) return false;
  }
  const SaveResult saved = buffer_.SaveAs(chosen.path, chosen.filterIndex);
  if (!saved.ok) ShowException(saved.error.empty() ? "Can not write file " + saved.path : saved.error);
  RepaintStatusBar();
  return saved.ok;
}

// ---- start-up and close ----

void TFMainLogic::FormCreate() {
  const std::string defaultDumpFolder = options_.Files.DefaultDumpFolder;
  View.SetWindowCaption("Fennark version " + ProgramFileVersion());
  ActUndoUpdate();
  FindCalc();
  View.DragAcceptFiles(true);

  const TSettings s = ReadStartSettings(options_.Files.SettingsFile, defaultDumpFolder, FileExists);
  DumpFolder = s.DumpFolder;
  Buffer.AutoSaveFormat = s.AutoSaveFormat;
  I2CSpeed = s.I2CSpeed;
  AckTestMode = s.AckTestMode ? 1 : 0;
  ChipParams.ChipName = options_.StartChip.empty() ? s.ChipName : options_.StartChip;
  startChipActive_ = !options_.StartChip.empty();
  View.SetChecked(Widget::ScErase, s.ScErase);
  View.SetChecked(Widget::ScCheckFF, s.ScCheckFF);
  View.SetChecked(Widget::ScWrite, s.ScWrite);
  View.SetChecked(Widget::ScCompare, s.ScCompare);
  CheckUpdateOnStart = s.CheckUpdateOnStart;
  InterfaceLang = s.InterfaceLang;
  View.SetWindowPos(s.MainLeft, s.MainTop);

  if (InterfaceLang < 0) InterfaceLang = GetDefaultLanguage();
  ApplyLanguage(InterfaceLang, View);

  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::u8path(DumpFolder), ec)) {
    std::filesystem::create_directories(std::filesystem::u8path(defaultDumpFolder), ec);
    DumpFolder = defaultDumpFolder;
  }
  Buffer.HistoryList = s.History;

  View.BuildSlaveAddressMenu(SlaveAddressMenu(s.SlaveAdr));
  if (s.SlaveAdr >= 0 && s.SlaveAdr <= 255) {
    I2CSlaveAddress = static_cast<std::uint8_t>(s.SlaveAdr);
    checkedSlaveAddress_ = s.SlaveAdr;
  }

  for (int speed = 0; speed < 4; ++speed) View.SetChecked(*SpeedItem(speed), speed == I2CSpeed);
  View.SetChecked(Widget::MmBin, Buffer.AutoSaveFormat == 0);
  View.SetChecked(Widget::MmBrg, Buffer.AutoSaveFormat == 1);
  View.SetChecked(Widget::MmAck, AckTestMode != 0);
  View.SetChecked(Widget::MmRus, InterfaceLang == 0);
  View.SetChecked(Widget::MmEng, InterfaceLang == 1);

  // The routine holds the channel, not the window: a notification already under way when the
  // window goes finds a closed channel.
  std::shared_ptr<WindowChannel> channel = channel_;
  auto DeviceNotifyRoutine = [channel](std::uint32_t event) {
    channel->PostMessage(WM_DEVICE_NOTIFY, event, 0);
  };
  Lib.CH341SetDeviceNotify(DeviceIndex, nullptr, DeviceNotifyRoutine);

  // The chip window that serves the table's events until the first one is opened.
  ChForm = View.CreateChipWindow(ChipBase, ChipWindowHost());
}

void TFMainLogic::SetParams(bool chipWindowActive) {
  fennark::SetParams(ChipBase.ClientDataSet, ChipParams, InterfaceLang, AckTestMode, *this, [&] {
    // The chip is already active; the box only warns.
    if (chipWindowActive && IsLowVoltageFamily(ChipParams.ChipFamily)) {
      const TLowVoltageWarning warning = LowVoltageWarning(InterfaceLang);
      View.MessageBox(warning.text, warning.caption, TMsgIcon::Warning, TMsgButtons::Ok);
    }
    ProcessMessages();
  });
  HexEditorUpdate(false, false);
  View.SetEnabled(Widget::MmSpi, IsSpi());
  View.SetVisible(Widget::SpiPanel, IsSpi());
}

void TFMainLogic::FormShow() {
  const TChipListLoad loaded = ChipBase.LoadChipList(options_.Files.ChipListFile, ChipParams.ChipName, *this);
  if (loaded.outcome == TChipListLoad::TOutcome::FileFailed) {
    ShowMessage(loaded.message);
    EndStart();
    return;
  }
  if (loaded.outcome == TChipListLoad::TOutcome::TableFailed) {
    ShowException(loaded.message);
  } else {
    try {
      PrintLog(ByLang(InterfaceLang, "Adapter in use: ", "Используется адаптер: ") + Lib.Link().Description(),
               clNavy);
      if (!options_.StartWarning.empty()) PrintLog(options_.StartWarning, clRed);
      InitDevice();
      SetParams();
      WarnIfStartChipMissing();
      std::fill(Buffer.DumpBuffer.begin(), Buffer.DumpBuffer.end(), 0xFF);
      HexEditorUpdate(false, false);
    } catch (const std::exception& e) {
      ShowException(e.what());
    }
  }
  // Closed without questions while the start let the window run its events: nothing more.
  if (closing_) return;
  if (!options_.CommandLineFile.empty()) OpenCommandLineFile(options_.CommandLineFile);
  // A build without an update address has nothing to ask.
  if (!options_.UpdateFileUrl.empty()) updateCheck_->StartUpdateCheck(options_.UpdateFileUrl);
  EndStart();
}

// A simulated chip that the chip list lacks cannot be the active chip: the list's current record
// is, and the user is told, rather than reading and writing that chip as another one unawares.
void TFMainLogic::WarnIfStartChipMissing() {
  const std::string& wanted = options_.StartChip;
  const std::string& active = ChipParams.ChipName;
  const bool same = wanted.size() == active.size() &&
                    std::equal(wanted.begin(), wanted.end(), active.begin(), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
  if (wanted.empty() || same) return;
  const int lang = InterfaceLang;
  PrintLog(ByLang(lang, "The simulated chip ", "Симулируемого чипа ") + wanted +
               ByLang(lang, " is not in the chip list: choose its type in the chip window",
                      " нет в списке микросхем: выберите его тип в окне выбора микросхемы"),
           clRed);
}

void TFMainLogic::EndStart() {
  started_ = true;
  std::vector<std::string> handed;
  handed.swap(handedDuringStart_);
  for (const std::string& path : handed) OpenHandedFile(path);
}

void TFMainLogic::OpenCommandLineFile(const std::string& path) {
  Buffer.CurrentFileName = path;
  buffer_.LoadDumpFile(path);
}

void TFMainLogic::OpenHandedFile(const std::string& path) {
  if (path.empty()) return;
  if (!started_) {
    // The start fills the buffer yet: the file follows it.
    handedDuringStart_.push_back(path);
    return;
  }
  if (bufferQuestionOpen_) {
    // One question at a time: the newest file waits for its answer.
    handedWhileAsking_ = path;
    return;
  }
  // The fast I2C calls run without a worker but keep the window busy just the same.
  if (op_.WorkerRunning || controlMode_ == acBusy) {
    PrintLog(ByLang(InterfaceLang, "The file was not opened because an operation is running: ",
                    "Файл не открыт, так как выполняется операция: ") + path,
             clRed);
    return;
  }
  std::string file = path;
  if (!BufferMayGo(&file)) return;
  CloseCompareView();
  Buffer.CurrentFileName = file;
  // Nobody need be at the window when a file comes: a failure is a line of the log, not a box.
  buffer_.LoadDumpFile(file, LoadFailureReport::LogLine);
  RepaintStatusBar();
}

bool TFMainLogic::StopWorkerForClose() {
  if (!op_.WorkerRunning) return false;
  // No script step may start from the worker's last message.
  op_.ReturnToReady();
  SBStopClick();
  // The worker looks for the cancel between blocks; the exchange it is in (a 4 KiB block at
  // 20 kHz takes seconds, a stalled one its whole timeout) is ended now, so the close does not
  // wait for it. The device is closed below, or opened again when the user keeps the window.
  Lib.Link().Abort();
  // The stop may come while this thread handles a message the worker waits on (an erase tick
  // runs the window's events): that worker is let go, so it can see the cancel and end.
  channel_->ReleaseSenders();
  // Until the worker has ended, what it sends is taken and dropped (a worker may wait in a send):
  // nothing it reports is shown any more, and the save that follows never shares the dump buffer
  // with it. Drained here even inside a drain: that one waits for us.
  const auto drop = [](const TMessage&) {};
  while (!launcher_.WaitForWorkers(std::chrono::milliseconds(10))) channel_->Drain(drop);
  channel_->Drain(drop);
  op_.WorkerRunning = false;
  return true;
}

bool TFMainLogic::ConfirmClose() {
  const int lang = InterfaceLang;
  if (op_.WorkerRunning && workerChangesChip_) {
    // Stopping half way leaves the chip half written or half erased.
    const TMsgAnswer stop = View.MessageBox(
        ByLang(lang, "An operation is running: stop it and close?", "Выполняется операция: остановить её и закрыть?"),
        kMessageTitle, TMsgIcon::Warning, TMsgButtons::YesNo);
    if (stop != TMsgAnswer::Yes) return false;
  }
  const bool stopped = StopWorkerForClose();
  if (BufferMayGo()) return true;
  // The window stays after all: the adapter the stop cut off is opened again.
  if (stopped && !closing_) InitDevice();
  return false;
}

bool TFMainLogic::BufferMayGo(std::string* handed) {
  if (!Buffer.BufferModified) return true;
  const int lang = InterfaceLang;
  bufferQuestionOpen_ = true;
  const TMsgAnswer answer =
      View.MessageBox(ByLang(lang, "Buffer was modified, save changes?", "Буфер был изменён, сохранить изменения?"),
                      ByLang(lang, "Saving data", "Сохранение данных"), TMsgIcon::Warning, TMsgButtons::YesNoCancel);
  // A save that did not happen (the dialog cancelled, the file not written) keeps the edits.
  const bool mayGo = answer == TMsgAnswer::No || (answer == TMsgAnswer::Yes && ActSaveExecute());
  bufferQuestionOpen_ = false;
  std::string newest;
  newest.swap(handedWhileAsking_);
  if (!newest.empty()) {
    if (handed) {
      // Asked for a handed-over file: the answer is for the newest one.
      *handed = newest;
    } else {
      // It comes after the command that asked; a window that closes opens nothing more.
      View.PostToUiThread([this, newest] {
        if (!closeConfirmed_) OpenHandedFile(newest);
      });
    }
  }
  // A close without questions that came meanwhile lets nothing start after it.
  return mayGo && !closing_;
}

bool TFMainLogic::FormCloseQuery() {
  if (closing_) return true;
  if (!closeConfirmed_) {
    const bool confirmed = ConfirmClose();
    // A close without questions came while a question was open: it has done the rest.
    if (closing_) return true;
    if (!confirmed) return false;
  }
  closeConfirmed_ = true;
  const std::string failed = WriteCloseSettingsAndCloseAdapter();
  // Reported, and the program still closes: a settings file that cannot be written must not
  // keep the user from quitting.
  if (!failed.empty()) ShowException(failed);
  return true;
}

TUnaskedClose TFMainLogic::CloseWithoutQuestions() {
  if (closing_) return {};
  closing_ = true;
  stopWait_ = true;
  StopWorkerForClose();
  closeConfirmed_ = true;
  TUnaskedClose closed;
  closed.settingsError = WriteCloseSettingsAndCloseAdapter();
  closed.bufferLost = Buffer.BufferModified;
  return closed;
}

std::string TFMainLogic::WriteCloseSettingsAndCloseAdapter() {
  TSettings s;
  s.AutoSaveFormat = Buffer.AutoSaveFormat;
  s.I2CSpeed = I2CSpeed;
  s.AckTestMode = AckTestMode != 0;
  s.ScErase = View.Checked(Widget::ScErase);
  s.ScCheckFF = View.Checked(Widget::ScCheckFF);
  s.ScWrite = View.Checked(Widget::ScWrite);
  s.ScCompare = View.Checked(Widget::ScCompare);
  s.CheckUpdateOnStart = CheckUpdateOnStart;
  s.InterfaceLang = InterfaceLang;
  s.DumpFolder = DumpFolder;
  View.GetWindowPos(&s.MainLeft, &s.MainTop);
  s.History = Buffer.HistoryList;
  std::string failed;
  try {
    WriteCloseSettings(options_.Files.SettingsFile, s);
  } catch (const std::exception& e) {
    failed = e.what();
  }
  if (DeviceHandle != 0) Lib.CH341CloseDevice(DeviceIndex);
  return failed;
}

void TFMainLogic::FormDestroy() {
  if (launcher_.ThreadId) PostThreadMessage(launcher_.ThreadId, WM_THREAD_CANCEL, 0, 0);
  View.DragAcceptFiles(false);
}

}  // namespace fennark
