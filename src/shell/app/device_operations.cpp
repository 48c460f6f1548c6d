// The chip commands Read, Compare, Blank check and Write, their launchers, the fast I2C path
// and what the window does when a worker has finished.

#include "shell/app/main_logic.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "engine/ch341.h"
#include "engine/eeprom_types.h"
#include "engine/i2c_bus.h"
#include "engine/spi_workers.h"
#include "shell/language.h"
#include "shell/time_text.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace fennark {
bool TFMainLogic::IsSpi() const { return IsSpiFamily(ChipParams.ChipFamily); }
bool TFMainLogic::IsI2c() const { return IsI2cFamily(ChipParams.ChipFamily); }

TWorkerContext TFMainLogic::WorkerContext() {
  TWorkerContext c;
  c.Lib = &Lib;
  c.DeviceIndex = DeviceIndex;
  c.Window = channel_.get();
  c.I2CSlaveAddress = I2CSlaveAddress;
  c.PageSize = ChipParams.PageSize > 0 ? static_cast<std::uint32_t>(ChipParams.PageSize) : 0;
  c.DumpBuffer = Buffer.DumpBuffer.data();
  c.DumpBufferSize = Buffer.DumpBuffer.size();
  return c;
}

bool TFMainLogic::LaunchWorker(TWorkerRoutine routine, const std::function<void(TThreadParams&)>& fill) {
  if (!launcher_.Launch(routine, WorkerContext(), fill)) {
    ActivateControls(acReady);
    return false;
  }
  op_.WorkerRunning = true;
  workerChangesChip_ = routine == &WriteI2cThread || routine == &WriteSpiThread || routine == &WriteSstThread ||
                       routine == &EraseSpiThread;
  return true;
}

bool TFMainLogic::ChipActive() {
  if (IsSpi() || IsI2c()) return true;
  const int lang = InterfaceLang;
  if (ChipParams.ChipFamily.empty()) {
    PrintLog(ByLang(lang, "No chip is selected: the chip list ChipList.dat has not been loaded",
                    "Чип не выбран: список чипов ChipList.dat не загружен"),
             clRed);
  } else {
    PrintLog(ByLang(lang, "The chip's family is neither I2C nor SPI: ", "Семейство чипа не I2C и не SPI: ") +
                 ChipParams.ChipFamily,
             clRed);
  }
  return false;
}

// ---- the commands ----

void TFMainLogic::MmReadClick() {
  if (!ChipActive()) return;
  // The read replaces the buffer: unsaved edits are asked about first, and Cancel starts nothing.
  if (!BufferMayGo()) return;
  op_.CompareMode = 0;
  op_.BlankCheckMode = 0;
  ActivateControls(acBusy);
  CloseCompareView();
  const int lang = InterfaceLang;
  if (IsSpi()) {
    if (!SpiChipPresent()) return;
    // A failed register read is logged and the read goes on.
    RegsWindow().ReadRegs();
    LogStatusRegisters();
    PrintLog(ByLang(lang, "\nReading...\n", "\nСчитывание...\n") + EscHint, clNavy);
    SPIReadChip();
  } else if (IsI2c()) {
    if (AckTestMode) PrintLog(ByLang(lang, "\nReading...\n", "\nСчитывание...\n") + EscHint, clNavy);
    IICReadChip();
  } else {
    ActivateControls(acReady);
  }
}

void TFMainLogic::MmCompareClick() {
  if (!ChipActive()) return;
  op_.CompareMode = 1;
  op_.BlankCheckMode = 0;
  ActivateControls(acBusy);
  CloseCompareView();
  Buffer.CompareBuffer.clear();
  Buffer.CompareBuffer.shrink_to_fit();
  View.SetCompareGridRows(30);
  const std::string line = ByLang(InterfaceLang, "\nComparing...\n", "\nСравнение...\n") + EscHint;
  if (IsSpi()) {
    if (!SpiChipPresent()) return;
    PrintLog(line, clNavy);
    SPIReadChip();
  } else if (IsI2c()) {
    if (AckTestMode) PrintLog(line, clNavy);
    IICReadChip();
  } else {
    ActivateControls(acReady);
  }
}

void TFMainLogic::MmCheckFFClick() {
  if (!ChipActive()) return;
  op_.BlankCheckMode = 1;
  PrintLog(InterfaceLang != 0 ? std::string("\nChecking for blank...\n") + EscHintEn
                              : "\nПроверка на чистоту...\n" + EscHint,
           clNavy);
  SPIReadChip();
}

void TFMainLogic::MmWriteClick() {
  if (!ChipActive()) return;
  op_.CompareMode = 0;
  ActivateControls(acBusy);
  CloseCompareView();
  const std::string line = ByLang(InterfaceLang, "\nWriting...\n", "\nПрограммирование...\n") + EscHint;
  if (IsSpi()) {
    if (!SpiChipPresent()) return;
    // A 1.8 V part is written as its 3 V twin; a family no row names starts nothing.
    const std::optional<WriteRoutine> routine = WriteRoutineOf(ChipParams.ChipFamily);
    if (routine == WriteRoutine::SpiPageProgram) {
      PrintLog(line, clNavy);
      SPIWriteChip();
    } else if (routine == WriteRoutine::SstWordProgram) {
      PrintLog(line, clNavy);
      SPIWriteSST();
    } else {
      ActivateControls(acReady);
    }
  } else if (IsI2c()) {
    if (AckTestMode) PrintLog(line, clNavy);
    IICWriteChip();
  } else {
    ActivateControls(acReady);
  }
}

// ---- the I2C launchers ----

// Both I2C workers get the same block: the chip's name, not its family.
void TFMainLogic::FillI2cBlock(TThreadParams& p) {
  p.Size = ImageSize();
  p.Buffer = Buffer.DumpBuffer.data();
  p.EepromType = EepromTypeOf(ChipParams.ChipFamily);
  p.ChipStr = ChipParams.ChipName.c_str();
}

void TFMainLogic::IICReadChip() {
  SetProgressMaximum(CeilDiv(ImageSize(), 32));
  Buffer.CheckSumText.clear();
  RepaintStatusBar();
  if (!AckTestMode) {
    FastRead();
    return;
  }
  LaunchWorker(&ReadI2cThread, [this](TThreadParams& p) { FillI2cBlock(p); });
}

void TFMainLogic::IICWriteChip() {
  ActivateControls(acBusy);
  if (ChipParams.PageSize <= 0) {
    View.MessageBox("PageSize = " + std::to_string(ChipParams.PageSize), "Ошибка!", TMsgIcon::Warning,
                    TMsgButtons::Ok);
    ActivateControls(acReady);
    return;
  }
  SetProgressMaximum(CeilDiv(ImageSize(), static_cast<std::uint32_t>(ChipParams.PageSize)));
  RepaintStatusBar();
  buffer_.CopyViewToBuffer();
  if (!AckTestMode) {
    FastWrite();
    return;
  }
  LaunchWorker(&WriteI2cThread, [this](TThreadParams& p) { FillI2cBlock(p); });
}

// The library's whole-EEPROM calls on this thread: no worker and no messages.
void TFMainLogic::FastRead() {
  const int lang = InterfaceLang;
  const bool compare = op_.CompareMode != 0;
  PrintLog(compare ? ByLang(lang, "\nFast Comparing...", "\nБыстрое сравнение...")
                   : ByLang(lang, "\nFast reading...", "\nБыстрое считывание..."),
           clNavy);
  ProcessMessages();
  const std::uint8_t type = EepromTypeOf(ChipParams.ChipFamily);
  if (type < kEepromTypeCount) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t failedAt = -1;
    if (!Lib.CH341ReadEEPROM(DeviceIndex, type, 0, ImageSize(), Buffer.DumpBuffer.data(), &failedAt)) {
      FastFailed(failedAt);
      return;
    }
    const std::string time = TimeText(SecondsSince(start));
    PrintLog(compare ? ByLang(lang, "Fast Comparing completed,\ncompare time ",
                              "Быстрое сравнение завершено,\nвремя сравнения ") + time
                     : ByLang(lang, "Fast reading complet,\nreading time ",
                              "Быстрое считывание завершено,\nвремя считывания ") + time,
             clNavy);
  }
  HexEditorUpdate(compare, false);
  ProgressPosition = 0;
  View.SetProgress(ProgressPosition, ProgressMaximum);
  buffer_.CheckSum();
  ActivateControls(acReady);
}

void TFMainLogic::FastWrite() {
  const int lang = InterfaceLang;
  PrintLog(ByLang(lang, "\nFast writing...", "\nБыстрое программирование..."), clNavy);
  ProcessMessages();
  const auto start = std::chrono::steady_clock::now();
  std::int64_t failedAt = -1;
  if (!Lib.CH341WriteEEPROM(DeviceIndex, EepromTypeOf(ChipParams.ChipFamily), 0, ImageSize(),
                            Buffer.DumpBuffer.data(), &failedAt)) {
    FastFailed(failedAt);
    return;
  }
  PrintLog(ByLang(lang, "Fast writing completed,\nwriting time ",
                  "Быстрое программирование завершено,\nвремя программирования ") +
               TimeText(SecondsSince(start)),
           clNavy);
  if (op_.ScComparePending) {
    MmCompareClick();
    op_.ScComparePending = 0;
  }
  ActivateControls(acReady);
}

// A failed whole-chip call says so as a failed worker block does; no completion line, no
// refresh of the view from what the chip did not give, no further script step.
void TFMainLogic::FastFailed(std::int64_t address) {
  PrintLog(ByLang(InterfaceLang, "Error in block", "Ошибка в блоке"), clRed, address);
  ProgressPosition = 0;
  View.SetProgress(ProgressPosition, ProgressMaximum);
  ActivateControls(acReady);
}

// ---- completion ----

void TFMainLogic::OnThreadProgress(const TMessage& message) {
  const auto code = static_cast<std::int32_t>(message.LParam);
  if (code >= 0) {
    SetPBarPos(code);
    return;
  }
  const int lang = InterfaceLang;
  switch (code) {
    case tsReadDone: {
      const std::string time = TimeText(WParamToSeconds(message.WParam));
      if (op_.BlankCheckMode) {
        PrintLog(ByLang(lang, "Blank check completed,\nchecking time ", "Проверка завершена,\nвремя проверки ") + time,
                 clNavy);
        op_.ScCheckFFPending = 0;
      } else if (op_.CompareMode) {
        PrintLog(ByLang(lang, "Comparing completed,\ncompare time ", "Сравнение завершено,\nвремя сравнеия ") + time,
                 clNavy);
        op_.ScComparePending = 0;
      } else {
        PrintLog(ByLang(lang, "Reading completed,\nreading time ", "Считывание завершено,\nвремя считывания ") + time,
                 clNavy);
      }
      ReadCompleted();
      break;
    }
    case tsWriteDone:
      PrintLog(ByLang(lang, "Writing completed,\nWriting time ", "Программирование завершено,\nВремя программирования ") +
                   TimeText(WParamToSeconds(message.WParam)),
               clNavy);
      if (op_.ScComparePending) MmCompareClick();
      op_.ScWritePending = 0;
      break;
    case tsReadAborted:
      PrintLog(op_.BlankCheckMode ? ByLang(lang, "Blank check terminated by user", "Проверка прервана пользователем")
                              : ByLang(lang, "Reading terminated by user", "Считывание прервано пользователем"),
               clNavy);
      ActivateControls(acReady);
      break;
    case tsWriteAborted:
      PrintLog(ByLang(lang, "Writing terminated by user", "Программирование прервано пользователем"), clNavy);
      ActivateControls(acReady);
      break;
    case tsEraseDone:
      PrintLog(ByLang(lang, "Erasing completed.", "Стирание завершено."), clNavy);
      op_.ScErasePending = 0;
      if (op_.ScCheckFFPending && IsSpi()) {
        MmCheckFFClick();
      } else if (op_.ScWritePending) {
        MmWriteClick();
      } else if (op_.ScComparePending) {
        MmCompareClick();
      }
      break;
    case tsEraseAborted:
      PrintLog(ByLang(lang, "Erasing terminated by user.", "Стирание прервано пользователем."), clNavy);
      ActivateControls(acReady);
      break;
    default:
      break;
  }
  SetPBarPos(tsProgressReset);
  RepaintStatusBar();
  if (!op_.StepPending(IsSpi())) ActivateControls(acReady);
}

// The evaluation after a read, compare or blank check.
void TFMainLogic::ReadCompleted() {
  HexEditorUpdate(op_.CompareMode != 0, op_.BlankCheckMode != 0);
  Buffer.CheckSumText.clear();
  buffer_.CheckSum();
  if (!op_.CompareMode && !op_.BlankCheckMode) SaveDumpCopy();
}

void TFMainLogic::SaveDumpCopy() {
  const SaveResult saved = buffer_.SaveDumpCopy(DumpFolder);
  if (saved.ok) {
    PrintLog(ByLang(InterfaceLang, "Dump copy saved: ", "Копия дампа сохранена: ") + saved.path, clNavy);
    return;
  }
  // Said in the log; the completion goes on and the window returns to ready.
  // The error names the file and the system's reason.
  PrintLog(ByLang(InterfaceLang, "The dump copy could not be saved: ", "Не удалось сохранить копию дампа: ") +
               saved.error,
           clRed);
}

void TFMainLogic::OnThreadError(const TMessage& message) {
  const int lang = InterfaceLang;
  if (message.LParam < 0) {
    PrintLog(ByLang(lang, "Erase error", "Ошибка стирания"), clRed);
  } else {
    PrintLog(ByLang(lang, "Error in block", "Ошибка в блоке"), clRed, static_cast<std::int64_t>(message.LParam));
  }
  // A protected array ignores programs and erases and gives no other sign.
  if (workerChangesChip_ && IsSpi()) SayIfWriteProtected();
  ActivateControls(acReady);
}

}  // namespace fennark
