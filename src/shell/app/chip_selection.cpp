#include "shell/app/chip_selection.h"

#include "shell/app/hex_text.h"

#include "base/ascii_case.h"
#include "base/text.h"
#include "chipbase/chip_families.h"
#include "chipbase/chip_record.h"
#include "engine/ch341.h"
#include "engine/spi_commands.h"
#include "shell/settings.h"

#include <algorithm>
#include <cctype>

namespace fennark {
namespace {

// The pause between two status reads of a busy chip, made by the adapter (so it counts on the
// simulated adapter's clock as on a real one); the window handles its events in between.
constexpr std::uint32_t kBusyPollMs = 50;

}  // namespace

ChipSelection::ChipSelection(MainContext& context, BufferCommands& buffer) : ctx_(context), buffer_(buffer) {
  ChipTable& table = ctx_.ChipBase().ClientDataSet;
  table.SetOnFilterRecord([this](ChipTable& t, bool& accept) { ClientDataSetFilterRecord(t, accept); });
  table.SetAfterScroll([this](ChipTable& t) { ClientDataSetAfterScroll(t); });
}

ChipSelection::~ChipSelection() {
  ChForm.reset();
  ChipTable& table = ctx_.ChipBase().ClientDataSet;
  table.SetOnFilterRecord({});
  table.SetAfterScroll({});
}

// ---- TChFormHost: what the chip window asks of the main window ----

int ChipSelection::InterfaceLang() const { return ctx_.Language().InterfaceLang(); }

TChFormPlace ChipSelection::ShowPlace() {
  const ChipWindowSettings s = ReadChipWindowSettings(ctx_.Options().Files.SettingsFile);
  // The chip of --sim stays the one to work with until the user chooses another.
  if (!startChipActive_) ctx_.ChipParams().ChipName = s.ChipName;
  return {s.Top, s.Left, ctx_.ChipParams().ChipName};
}

void ChipSelection::StorePlace(int top, int left) {
  try {
    WriteChipWindowPlace(ctx_.Options().Files.SettingsFile, top, left);
  } catch (const std::exception& e) {
    ctx_.ShowException(e.what());
  }
}

void ChipSelection::ChooseChip(bool windowActive) {
  try {
    SetParams(windowActive);
    startChipActive_ = false;
    WriteChipType(ctx_.Options().Files.SettingsFile, ctx_.ChipParams().ChipName);
  } catch (const std::exception& e) {
    ctx_.ShowException(e.what());
  }
}

void ChipSelection::ShowException(const std::string& text) { ctx_.ShowException(text); }

ChipEditorFiles ChipSelection::EditorFiles() const { return ctx_.Options().Files.Editor; }

void ChipSelection::ClientDataSetFilterRecord(ChipTable& table, bool& accept) {
  if (ChForm) ChForm->Form().ClientDataSetFilterRecord(table, accept);
}

void ChipSelection::ClientDataSetAfterScroll(ChipTable& table) {
  if (ChForm) ChForm->Form().ClientDataSetAfterScroll(table);
}

// ---- the identifier ----

std::uint32_t ChipSelection::GetSpiId() {
  Ch341& lib = ctx_.Lib();
  std::uint8_t jedec[4] = {};
  bool ok = SpiReadJedecId(lib, DeviceIndex, jedec);
  std::uint32_t id = 0;
  if (ok) {
    id = static_cast<std::uint32_t>(jedec[0]) << 16 | static_cast<std::uint32_t>(jedec[1]) << 8 | jedec[2];
    if (id == 0xFFFFFF) {
      std::uint8_t res[6] = {};
      ok = SpiReadResId(lib, DeviceIndex, res);
      id = static_cast<std::uint32_t>(res[0]) << 8 | res[1];
    }
  }
  if (!ok) {
    ctx_.PrintLog("Ошибка чтения сигнатгры!", clRed);
    return kNoAnswer;
  }
  return id;
}

std::uint32_t ChipSelection::GetSpiIdAB() {
  std::uint8_t res[6] = {};
  // A read that failed left nothing worth reading in the buffer: no answer.
  if (!SpiReadResId(ctx_.Lib(), DeviceIndex, res)) return kResAllOnes;
  return static_cast<std::uint32_t>(res[0]) << 8 | res[1];
}

bool ChipSelection::WaitWhileSpiBusy() {
  Ch341& lib = ctx_.Lib();
  std::uint8_t status[2] = {};
  // An empty socket reads all ones, which is no busy chip: the probe says what it is. A failed
  // read is left to the probe too.
  const auto busy = [&] {
    return SpiReadStatusRegister(lib, DeviceIndex, status, kSpiReadStatus1) && status[1] != 0xFF &&
           (status[1] & kSpiStatusBusy) != 0;
  };
  if (!busy()) return true;
  const int lang = ctx_.Language().InterfaceLang();
  ctx_.PrintLog(ByLang(lang, "\nThe chip is still busy, waiting until it is ready...",
                       "\nЧип ещё занят, ожидание готовности..."),
                clNavy);
  // The window handles its events while it waits: no other command may start meanwhile. (The
  // automatic selection comes from the ready window.)
  const std::int32_t before = ctx_.ControlMode();
  if (before != acBusy) ctx_.ActivateControls(acBusy);
  const double deadline = lib.Link().Seconds() + SpiChipEraseLimitSeconds(ctx_.ChipParams().ChipSize);
  waitStopped_ = false;
  bool ready = false;
  while (!ready && !waitStopped_ && !ctx_.Closing() && lib.Link().Seconds() <= deadline) {
    lib.CH341SetDelaymS(DeviceIndex, kBusyPollMs);
    ctx_.ProcessMessages();
    ready = !busy();
  }
  // An adapter removed meanwhile has left the window without a device: that state stays.
  if (before != acBusy && ctx_.ControlMode() == acBusy)
    ctx_.ActivateControls(before == acNoDevice ? acNoDevice : acReady);
  if (ready) return true;
  if (ctx_.Closing()) return false;
  ctx_.PrintLog(ByLang(lang, "The chip is still busy: the operation was not started",
                       "Чип всё ещё занят: операция не начата"),
                clRed);
  return false;
}

bool ChipSelection::SpiChipPresent() {
  if (!WaitWhileSpiBusy()) {
    ctx_.ActivateControls(acReady);
    return false;
  }
  bool present = GetSpiId() != kNoAnswer;
  if (present) {
    const std::uint32_t second = GetSpiId();
    present = second != kResAllOnes && second != kNoAnswer;
  }
  // The SPI EEPROM families may stay silent on the identifier commands: they are used anyway.
  if (present || IsSpi2Family(ctx_.ChipParams().ChipFamily)) return true;
  ctx_.PrintLog(ByLang(ctx_.Language().InterfaceLang(), "\nDevice is defective or not installed!",
                       "\nЧип неисправен или не установлен!"),
                clRed);
  ctx_.ActivateControls(acReady);
  return false;
}

void ChipSelection::ShowIdMatches() {
  ChipDatabase& base = ctx_.ChipBase();
  ChForm = ctx_.View().CreateChipWindow(base, *this);
  ChForm->ShowModal();
  // Chosen or not, the table is not left filtered for whoever uses it next.
  base.IdFilterMode = 0;
  base.ClientDataSet.SetFiltered(false);
}

void ChipSelection::ReadChipId(std::uint8_t mode) {
  if (!WaitWhileSpiBusy()) return;
  const int lang = ctx_.Language().InterfaceLang();
  std::uint32_t id = GetSpiId();
  if (id == kNoAnswer) id = GetSpiIdAB();
  if (id == kResAllOnes && !IsSpi2Family(ctx_.ChipParams().ChipFamily)) {
    ctx_.PrintLog(ByLang(lang, "\nDevice is defective or not installed!", "Чип неисправен или не установлен!"), clRed);
    return;
  }
  if (id == 0 || mode != 1) return;

  ChipDatabase& base = ctx_.ChipBase();
  ChipTable& table = base.ClientDataSet;
  // The table holds the records whose identifier contains the id, as hex text of digits.
  auto search = [&](std::uint32_t value, int digits) {
    base.IdFilterText = HexDigits(value, digits);
    base.IdFilterMode = 1;
    table.SetFiltered(false);
    table.SetFiltered(true);
    return table.RecordCount();
  };
  auto chooseTheMatch = [&] {
    table.Locate(TChipRecord::SIGNATURE, base.IdFilterText);
    // From the main window: the chip window is not the active one, so no 1.8 V warning.
    if (ChForm) ChForm->Form().ChooseChip();
    else ChooseChip(false);
  };

  int n = search(id, 6);
  if (n == 1) return chooseTheMatch();
  if (n > 1) return ShowIdMatches();

  id = GetSpiIdAB();
  n = search(id, 4);
  if (n == 1) {
    chooseTheMatch();
    ctx_.PrintLog("\nChip ID = 0x" + HexDigits(id, 4) + " (" +
                      Cp1251ToUtf8(table.FieldByName(TChipRecord::CHIPTEXT).AsString()) + ")",
                  clNavy);
    return;
  }
  if (n > 1) return ShowIdMatches();

  id = GetSpiId();
  ctx_.PrintLog("Chip ID = 0x" + HexDigits(id, 6) + ByLang(lang, " (Unknown device)", " (Неизвестный чип)"), clNavy);
}

void ChipSelection::MmAutoSelClick() {
  try {
    ReadChipId(1);
  } catch (const std::exception& e) {
    ctx_.ShowException(e.what());
  }
}

void ChipSelection::SBAutoSelClick() { ctx_.View().PopupMenu(Widget::PMAutoSel, Widget::SBChip); }

void ChipSelection::SBReadPopupClick() { ctx_.View().PopupMenu(Widget::PMRead, Widget::SBId); }

void ChipSelection::SBIdClick() {
  ctx_.PrintLog("\nJEDEC ID(9F) = 0x" + HexDigits(GetSpiId(), 6), clNavy);
  ctx_.PrintLog("RES ID(AB) = 0x" + HexDigits(GetSpiIdAB(), 6), clNavy);
  std::uint8_t rems[6] = {};
  const std::uint32_t remsId = SpiReadRemsId(ctx_.Lib(), DeviceIndex, rems)
                                   ? static_cast<std::uint32_t>(rems[0]) << 8 | rems[1]
                                   : kResAllOnes;
  ctx_.PrintLog("REMS ID(90) = 0x" + HexDigits(remsId, 6) + "\n", clNavy);
}

void ChipSelection::UID1Click() {
  std::uint8_t buffer[13] = {};
  // Nothing read is shown as what an empty socket answers: all ones.
  std::uint64_t id = ~std::uint64_t{0};
  if (SpiReadUniqueId(ctx_.Lib(), DeviceIndex, buffer)) {
    id = 0;
    for (int i = 5; i < 13; ++i) id = id << 8 | buffer[i];
  }
  ctx_.PrintLog("Unique ID = " + HexDigits(id, 16), clNavy);
}

// ---- the chip window and the active chip ----

void ChipSelection::TakeStartChip(const std::string& storedName) {
  const std::string& startChip = ctx_.Options().StartChip;
  ctx_.ChipParams().ChipName = startChip.empty() ? storedName : startChip;
  startChipActive_ = !startChip.empty();
}

void ChipSelection::CreateChipWindow() { ChForm = ctx_.View().CreateChipWindow(ctx_.ChipBase(), *this); }

void ChipSelection::MmChipSelect2Click() {
  ctx_.ChipBase().IdFilterMode = 0;
  buffer_.CloseCompareView();
  // A new window each time, in its first state; the one before goes.
  CreateChipWindow();
  ChForm->ShowModal();
}

void ChipSelection::SetParams(bool chipWindowActive) {
  TChipParams& chip = ctx_.ChipParams();
  const int lang = ctx_.Language().InterfaceLang();
  fennark::SetParams(ctx_.ChipBase().ClientDataSet, chip, lang, ctx_.Adapter().AckTestMode, ctx_, [&] {
    // The chip is already active; the box only warns.
    if (chipWindowActive && IsLowVoltageFamily(chip.ChipFamily)) {
      const LowVoltageMessage warning = LowVoltageWarning(lang);
      ctx_.View().MessageBox(warning.text, warning.caption, MsgIcon::Warning, MsgButtons::Ok);
    }
    ctx_.ProcessMessages();
  });
  buffer_.HexEditorUpdate(false, false);
  ctx_.View().SetEnabled(Widget::MmSpi, ctx_.IsSpi());
  ctx_.View().SetVisible(Widget::SpiPanel, ctx_.IsSpi());
}

// A simulated chip that the chip list lacks cannot be the active chip: the list's current record
// is, and the user is told, rather than reading and writing that chip as another one unawares.
void ChipSelection::WarnIfStartChipMissing() {
  const std::string& wanted = ctx_.Options().StartChip;
  const std::string& active = ctx_.ChipParams().ChipName;
  const bool same = SameIgnoringAsciiCase(wanted, active);
  if (wanted.empty() || same) return;
  const int lang = ctx_.Language().InterfaceLang();
  ctx_.PrintLog(ByLang(lang, "The simulated chip ", "Симулируемого чипа ") + wanted +
                    ByLang(lang, " is not in the chip list: choose its type in the chip window",
                           " нет в списке микросхем: выберите его тип в окне выбора микросхемы"),
                clRed);
}

}  // namespace fennark
