#include "shell/app/main_context.h"

#include "base/text.h"
#include "chipbase/chip_families.h"
#include "engine/ch341.h"
#include "engine/i2c_bus.h"
#include "engine/spi_workers.h"
#include "shell/paths.h"

#include <algorithm>

namespace fennark {

const char* const kMessageTitle = "Fennark";

TFMainFiles TFMainFiles::Program() {
  // The editor writes the user's own ChipList.dat, never over an installed read-only copy.
  return {SettingsFilePath(), FilePath("", "ChipList.dat", FileUse::Read), fennark::DefaultDumpFolder(),
          {FilePath("", "ChipList.dat", FileUse::Write), FilePath("", "Chip_List.xls", FileUse::Write), "Chip.txt"}};
}

MainContext::MainContext(Ch341& lib, TFMainView& view, TFMainOptions options)
    : lib_(lib), view_(view), options_(std::move(options)), launcher_(*this) {}

MainContext::~MainContext() {
  lib_.CH341SetDeviceNotify(DeviceIndex, nullptr, nullptr);
  // The launcher then cancels a running worker and waits for it.
  channel_->Close();
}

// ---- the active chip ----

std::uint32_t MainContext::ImageSize() const { return std::min(chipParams_.ChipSize, DumpBufferSize); }
bool MainContext::IsSpi() const { return IsSpiFamily(chipParams_.ChipFamily); }
bool MainContext::IsI2c() const { return IsI2cFamily(chipParams_.ChipFamily); }

// ---- log, boxes, control states, status bar ----

void MainContext::PrintLog(const std::string& text, TColor color, std::int64_t number) {
  view_.PrintLog(text, color, number);
}

void MainContext::ShowMessage(const std::string& text) {
  view_.MessageBox(text, kMessageTitle, MsgIcon::None, MsgButtons::Ok);
}

void MainContext::ShowException(const std::string& text) {
  view_.MessageBox(text, kMessageTitle, MsgIcon::Error, MsgButtons::Ok);
}

void MainContext::ActivateControls(std::int32_t mode) {
  for (const ControlState& row : ControlStateTable()) {
    const Switch s = SwitchFor(row, mode);
    if (s == Switch::Keep) continue;
    view_.SetEnabled(row.component, s == Switch::On);
  }
  if (mode == acBusy || mode == acNoDevice || mode == acReady) controlMode_ = mode;
  if (mode == acReady) op_.ReturnToReady();
}

StatusBarTexts MainContext::StatusPanels() const {
  const int lang = language_.InterfaceLang();
  StatusBarTexts p;
  if (buffer_.BufferModified) p.modified = ByLang(lang, "Buffer modified!", "Буфер изменён!");
  p.offset = ByLang(lang, "Offset ", "Смещение: ") + buffer_.OffsetText;
  p.checksum = buffer_.CheckSumText;
  const std::int32_t handle = adapter_.DeviceHandle;
  p.lampRed = handle == -1;
  p.lampHint = p.lampRed     ? ByLang(lang, "CH341 programmer not found", "Устройство CH341 не обнаружено")
               : handle == 0 ? ByLang(lang, "CH341 programmer not opened yet", "Устройство CH341 ещё не открыто")
                             : ByLang(lang, "CH341 programmer connected", "Устройство CH341 подключено");
  return p;
}

void MainContext::RepaintStatusBar() { view_.RepaintStatusBar(StatusPanels()); }

// ---- the progress bar ----

void MainContext::SetProgressMaximum(std::uint32_t maximum) {
  progressMaximum_ = static_cast<int>(std::min<std::uint32_t>(maximum, 0x7FFFFFFF));
  ShowProgress(0);
}

void MainContext::ShowProgress(int position) {
  progressPosition_ = position;
  view_.SetProgress(progressPosition_, progressMaximum_);
}

// ---- the window channel and the workers ----

std::size_t MainContext::DrainMessages() {
  if (draining_) return 0;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(draining_);
  return channel_->Drain([this](const TMessage& m) {
    if (dispatch_) dispatch_(m);
  });
}

void MainContext::ProcessMessages() {
  view_.ProcessMessages();
  DrainMessages();
}

WorkerContext MainContext::MakeWorkerContext() {
  WorkerContext c;
  c.Lib = &lib_;
  c.DeviceIndex = DeviceIndex;
  c.Window = channel_.get();
  c.I2CSlaveAddress = adapter_.I2CSlaveAddress;
  c.PageSize = chipParams_.PageSize > 0 ? static_cast<std::uint32_t>(chipParams_.PageSize) : 0;
  c.DumpBuffer = buffer_.DumpBuffer.data();
  c.DumpBufferSize = buffer_.DumpBuffer.size();
  return c;
}

void MainContext::WorkerLaunched(WorkerRoutine routine) {
  op_.WorkerRunning = true;
  workerChangesChip_ = routine == &WriteI2cThread || routine == &WriteSpiThread || routine == &WriteSstThread ||
                       routine == &EraseSpiThread;
}

bool MainContext::LaunchWorker(WorkerRoutine routine, const std::function<void(TThreadParams&)>& fill) {
  if (!launcher_.Launch(routine, MakeWorkerContext(), fill)) {
    ActivateControls(acReady);
    return false;
  }
  WorkerLaunched(routine);
  return true;
}

bool MainContext::LaunchWorkerWithoutBlock(WorkerRoutine routine) {
  if (!launcher_.LaunchWithoutBlock(routine, MakeWorkerContext())) {
    ActivateControls(acReady);
    return false;
  }
  WorkerLaunched(routine);
  return true;
}

}  // namespace fennark
