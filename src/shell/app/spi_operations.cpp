// The SPI side of the chip commands: the identifier probe, the identifier commands and the
// automatic selection, the status registers the read logs, and the SPI launchers.

#include "shell/app/main_logic.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "chipbase/chip_record.h"
#include "engine/ch341.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"
#include "shell/language.h"

#include <algorithm>

namespace fennark {
namespace {

// The pause between two status reads of a busy chip, made by the adapter (so it counts on the
// simulated adapter's clock as on a real one); the window handles its events in between.
constexpr std::uint32_t kBusyPollMs = 50;

}  // namespace

std::uint32_t TFMainLogic::GetSpiId() {
  std::uint8_t jedec[4] = {};
  bool ok = SpiReadJedecId(Lib, DeviceIndex, jedec);
  std::uint32_t id = 0;
  if (ok) {
    id = static_cast<std::uint32_t>(jedec[0]) << 16 | static_cast<std::uint32_t>(jedec[1]) << 8 | jedec[2];
    if (id == 0xFFFFFF) {
      std::uint8_t res[6] = {};
      ok = SpiReadResId(Lib, DeviceIndex, res);
      id = static_cast<std::uint32_t>(res[0]) << 8 | res[1];
    }
  }
  if (!ok) {
    PrintLog("Ошибка чтения сигнатгры!", clRed);
    return kNoAnswer;
  }
  return id;
}

std::uint32_t TFMainLogic::GetSpiIdAB() {
  std::uint8_t res[6] = {};
  // A read that failed left nothing worth reading in the buffer: no answer.
  if (!SpiReadResId(Lib, DeviceIndex, res)) return kResAllOnes;
  return static_cast<std::uint32_t>(res[0]) << 8 | res[1];
}

void TFMainLogic::ShowIdMatches() {
  ChForm = View.CreateChipWindow(ChipBase, ChipWindowHost());
  ChForm->ShowModal();
  // Chosen or not, the table is not left filtered for whoever uses it next.
  ChipBase.IdFilterMode = 0;
  ChipBase.ClientDataSet.SetFiltered(false);
}

void TFMainLogic::ReadChipId(std::uint8_t mode) {
  if (!WaitWhileSpiBusy()) return;
  std::uint32_t id = GetSpiId();
  if (id == kNoAnswer) id = GetSpiIdAB();
  if (id == kResAllOnes && !IsSpi2Family(ChipParams.ChipFamily)) {
    PrintLog(ByLang(InterfaceLang, "\nDevice is defective or not installed!", "Чип неисправен или не установлен!"),
             clRed);
    return;
  }
  if (id == 0 || mode != 1) return;

  TChipTable& table = ChipBase.ClientDataSet;
  // The table holds the records whose identifier contains the id, as hex text of digits.
  auto search = [&](std::uint32_t value, int digits) {
    ChipBase.IdFilterText = HexDigits(value, digits);
    ChipBase.IdFilterMode = 1;
    table.SetFiltered(false);
    table.SetFiltered(true);
    return table.RecordCount();
  };
  auto chooseTheMatch = [&] {
    table.Locate(TChipRecord::SIGNATURE, ChipBase.IdFilterText);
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
    PrintLog("\nChip ID = 0x" + HexDigits(id, 4) + " (" +
                 Cp1251ToUtf8(table.FieldByName(TChipRecord::CHIPTEXT).AsString()) + ")",
             clNavy);
    return;
  }
  if (n > 1) return ShowIdMatches();

  id = GetSpiId();
  PrintLog("Chip ID = 0x" + HexDigits(id, 6) + ByLang(InterfaceLang, " (Unknown device)", " (Неизвестный чип)"),
           clNavy);
}

void TFMainLogic::MmAutoSelClick() {
  try {
    ReadChipId(1);
  } catch (const std::exception& e) {
    ShowException(e.what());
  }
}

void TFMainLogic::SBAutoSelClick() { View.PopupMenu(Widget::PMAutoSel, Widget::SBChip); }

void TFMainLogic::SBReadPopupClick() { View.PopupMenu(Widget::PMRead, Widget::SBId); }

void TFMainLogic::SBIdClick() {
  PrintLog("\nJEDEC ID(9F) = 0x" + HexDigits(GetSpiId(), 6), clNavy);
  PrintLog("RES ID(AB) = 0x" + HexDigits(GetSpiIdAB(), 6), clNavy);
  std::uint8_t rems[6] = {};
  const std::uint32_t remsId =
      SpiReadRemsId(Lib, DeviceIndex, rems) ? static_cast<std::uint32_t>(rems[0]) << 8 | rems[1] : kResAllOnes;
  PrintLog("REMS ID(90) = 0x" + HexDigits(remsId, 6) + "\n", clNavy);
}

void TFMainLogic::UID1Click() {
  std::uint8_t buffer[13] = {};
  // Nothing read is shown as what an empty socket answers: all ones.
  std::uint64_t id = ~std::uint64_t{0};
  if (SpiReadUniqueId(Lib, DeviceIndex, buffer)) {
    id = 0;
    for (int i = 5; i < 13; ++i) id = id << 8 | buffer[i];
  }
  PrintLog("Unique ID = " + HexDigits(id, 16), clNavy);
}

bool TFMainLogic::WaitWhileSpiBusy() {
  std::uint8_t status[2] = {};
  // An empty socket reads all ones, which is no busy chip: the probe says what it is. A failed
  // read is left to the probe too.
  const auto busy = [&] {
    return SpiReadStatusRegister(Lib, DeviceIndex, status, kSpiReadStatus1) && status[1] != 0xFF &&
           (status[1] & kSpiStatusBusy) != 0;
  };
  if (!busy()) return true;
  const int lang = InterfaceLang;
  PrintLog(ByLang(lang, "\nThe chip is still busy, waiting until it is ready...",
                  "\nЧип ещё занят, ожидание готовности..."),
           clNavy);
  // The window handles its events while it waits: no other command may start meanwhile. (The
  // automatic selection comes from the ready window.)
  const std::int32_t before = controlMode_;
  if (before != acBusy) ActivateControls(acBusy);
  const double deadline = Lib.Link().Seconds() + SpiChipEraseLimitSeconds(ChipParams.ChipSize);
  stopWait_ = false;
  bool ready = false;
  while (!ready && !stopWait_ && !closing_ && Lib.Link().Seconds() <= deadline) {
    Lib.CH341SetDelaymS(DeviceIndex, kBusyPollMs);
    ProcessMessages();
    ready = !busy();
  }
  if (before != acBusy) ActivateControls(before == acNoDevice ? acNoDevice : acReady);
  if (ready) return true;
  if (closing_) return false;
  PrintLog(ByLang(lang, "The chip is still busy: the operation was not started",
                  "Чип всё ещё занят: операция не начата"),
           clRed);
  return false;
}

bool TFMainLogic::SpiChipPresent() {
  if (!WaitWhileSpiBusy()) {
    ActivateControls(acReady);
    return false;
  }
  bool present = GetSpiId() != kNoAnswer;
  if (present) {
    const std::uint32_t second = GetSpiId();
    present = second != kResAllOnes && second != kNoAnswer;
  }
  // The SPI EEPROM families may stay silent on the identifier commands: they are used anyway.
  if (present || IsSpi2Family(ChipParams.ChipFamily)) return true;
  PrintLog(ByLang(InterfaceLang, "\nDevice is defective or not installed!", "\nЧип неисправен или не установлен!"),
           clRed);
  ActivateControls(acReady);
  return false;
}

void TFMainLogic::LogStatusRegisters() {
  const int count = ChipParams.StatRegCount;
  if (count < 1 || count > 3) return;
  std::string line = "\nStatus Register1 = 0x" + Hex2(Buffer.StatReg1);
  if (count >= 2) line += "\nStatus Register2 = 0x" + Hex2(Buffer.StatReg2);
  if (count == 3) line += "\nStatus Register3 = 0x" + Hex2(Buffer.StatReg3);
  PrintLog(line, clNavy);
}

void TFMainLogic::SPIReadChip() {
  ActivateControls(acBusy);
  const std::uint32_t size = ImageSize();
  SetProgressMaximum(CeilDiv(size, std::min(size, kSpiReadBlock)));
  Buffer.CheckSumText.clear();
  RepaintStatusBar();
  LaunchWorker(&ReadSpiThread, [&](TThreadParams& p) {
    p.Size = size;
    p.PageSize = static_cast<std::uint16_t>(ChipParams.PageSize);
    p.ChipStr = ChipParams.ChipFamily.c_str();
  });
}

void TFMainLogic::SPIWriteChip() {
  if (ChipParams.PageSize <= 0) {
    View.MessageBox("PageSize = " + std::to_string(ChipParams.PageSize), "Ошибка!", TMsgIcon::Warning,
                    TMsgButtons::Ok);
    ActivateControls(acReady);
    return;
  }
  ActivateControls(acBusy);
  const std::uint32_t size = ImageSize();
  SetProgressMaximum(CeilDiv(size, static_cast<std::uint32_t>(ChipParams.PageSize)));
  buffer_.CopyViewToBuffer();
  LaunchWorker(&WriteSpiThread, [&](TThreadParams& p) {
    p.Size = size;
    p.PageSize = static_cast<std::uint16_t>(ChipParams.PageSize);
    p.ChipStr = ChipParams.ChipFamily.c_str();
  });
}

void TFMainLogic::SPIWriteSST() {
  ActivateControls(acBusy);
  const std::uint32_t size = ImageSize();
  SetProgressMaximum(CeilDiv(size, kSstChunk));
  buffer_.CopyViewToBuffer();
  LaunchWorker(&WriteSstThread, [&](TThreadParams& p) { p.Size = size; });
}

}  // namespace fennark
