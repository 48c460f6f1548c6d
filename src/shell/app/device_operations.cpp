#include "shell/app/device_operations.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "chipbase/chip_families.h"
#include "engine/ch341.h"
#include "engine/eeprom_types.h"
#include "engine/i2c_bus.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"
#include "shell/time_text.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace fennark {

DeviceOperations::DeviceOperations(MainContext& context, BufferCommands& buffer, ChipSelection& selection,
                                   SpiChipCommands& spi)
    : ctx_(context), buffer_(buffer), selection_(selection), spi_(spi) {}

bool DeviceOperations::ChipActive() {
  if (ctx_.IsSpi() || ctx_.IsI2c()) return true;
  const int lang = ctx_.Language().InterfaceLang();
  const std::string& family = ctx_.ChipParams().ChipFamily;
  if (family.empty()) {
    ctx_.PrintLog(ByLang(lang, "No chip is selected: the chip list ChipList.dat has not been loaded",
                         "Чип не выбран: список чипов ChipList.dat не загружен"),
                  clRed);
  } else {
    ctx_.PrintLog(
        ByLang(lang, "The chip's family is neither I2C nor SPI: ", "Семейство чипа не I2C и не SPI: ") + family, clRed);
  }
  return false;
}

// ---- the commands ----

void DeviceOperations::MmReadClick() {
  if (!ChipActive()) return;
  // The read replaces the buffer: unsaved edits are asked about first, and Cancel starts nothing.
  if (!buffer_.BufferMayGo()) return;
  ctx_.Operation().CompareMode = 0;
  ctx_.Operation().BlankCheckMode = 0;
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
  const std::string line =
      ByLang(ctx_.Language().InterfaceLang(), "\nReading...\n", "\nСчитывание...\n") + ctx_.Language().EscHint();
  if (ctx_.IsSpi()) {
    if (!selection_.SpiChipPresent()) return;
    // A failed register read is logged and the read goes on.
    spi_.RegsWindow().ReadRegs();
    LogStatusRegisters();
    ctx_.PrintLog(line, clNavy);
    SPIReadChip();
  } else if (ctx_.IsI2c()) {
    if (ctx_.Adapter().AckTestMode) ctx_.PrintLog(line, clNavy);
    IICReadChip();
  } else {
    ctx_.ActivateControls(acReady);
  }
}

void DeviceOperations::MmCompareClick() {
  if (!ChipActive()) return;
  ctx_.Operation().CompareMode = 1;
  ctx_.Operation().BlankCheckMode = 0;
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
  std::vector<ErrStruct>& differences = ctx_.Buffer().CompareBuffer;
  differences.clear();
  differences.shrink_to_fit();
  ctx_.View().SetCompareGridRows(30);
  const std::string line =
      ByLang(ctx_.Language().InterfaceLang(), "\nComparing...\n", "\nСравнение...\n") + ctx_.Language().EscHint();
  if (ctx_.IsSpi()) {
    if (!selection_.SpiChipPresent()) return;
    ctx_.PrintLog(line, clNavy);
    SPIReadChip();
  } else if (ctx_.IsI2c()) {
    if (ctx_.Adapter().AckTestMode) ctx_.PrintLog(line, clNavy);
    IICReadChip();
  } else {
    ctx_.ActivateControls(acReady);
  }
}

void DeviceOperations::MmCheckFFClick() {
  if (!ChipActive()) return;
  ctx_.Operation().BlankCheckMode = 1;
  ctx_.PrintLog(ctx_.Language().InterfaceLang() != 0 ? std::string("\nChecking for blank...\n") + EscHintEn
                                                     : "\nПроверка на чистоту...\n" + ctx_.Language().EscHint(),
                clNavy);
  SPIReadChip();
}

void DeviceOperations::MmWriteClick() {
  if (!ChipActive()) return;
  ctx_.Operation().CompareMode = 0;
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
  const std::string line =
      ByLang(ctx_.Language().InterfaceLang(), "\nWriting...\n", "\nПрограммирование...\n") + ctx_.Language().EscHint();
  if (ctx_.IsSpi()) {
    if (!selection_.SpiChipPresent()) return;
    // A 1.8 V part is written as its 3 V twin; a family no row names starts nothing.
    const std::optional<WriteRoutine> routine = WriteRoutineOf(ctx_.ChipParams().ChipFamily);
    if (routine == WriteRoutine::SpiPageProgram) {
      ctx_.PrintLog(line, clNavy);
      SPIWriteChip();
    } else if (routine == WriteRoutine::SstWordProgram) {
      ctx_.PrintLog(line, clNavy);
      SPIWriteSST();
    } else {
      ctx_.ActivateControls(acReady);
    }
  } else if (ctx_.IsI2c()) {
    if (ctx_.Adapter().AckTestMode) ctx_.PrintLog(line, clNavy);
    IICWriteChip();
  } else {
    ctx_.ActivateControls(acReady);
  }
}

// ---- the I2C launchers ----

// Both I2C workers get the same block: the chip's name, not its family.
void DeviceOperations::FillI2cBlock(TThreadParams& p) {
  const TChipParams& chip = ctx_.ChipParams();
  p.Size = ctx_.ImageSize();
  p.Buffer = ctx_.Buffer().DumpBuffer.data();
  p.EepromType = EepromTypeOf(chip.ChipFamily);
  p.ChipStr = chip.ChipName.c_str();
}

void DeviceOperations::IICReadChip() {
  ctx_.SetProgressMaximum(CeilDiv(ctx_.ImageSize(), 32));
  ctx_.Buffer().CheckSumText.clear();
  ctx_.RepaintStatusBar();
  if (!ctx_.Adapter().AckTestMode) {
    FastRead();
    return;
  }
  ctx_.LaunchWorker(&ReadI2cThread, [this](TThreadParams& p) { FillI2cBlock(p); });
}

void DeviceOperations::IICWriteChip() {
  const int pageSize = ctx_.ChipParams().PageSize;
  ctx_.ActivateControls(acBusy);
  if (pageSize <= 0) {
    ctx_.View().MessageBox("PageSize = " + std::to_string(pageSize), "Ошибка!", MsgIcon::Warning, MsgButtons::Ok);
    ctx_.ActivateControls(acReady);
    return;
  }
  ctx_.SetProgressMaximum(CeilDiv(ctx_.ImageSize(), static_cast<std::uint32_t>(pageSize)));
  ctx_.RepaintStatusBar();
  buffer_.CopyViewToBuffer();
  if (!ctx_.Adapter().AckTestMode) {
    FastWrite();
    return;
  }
  ctx_.LaunchWorker(&WriteI2cThread, [this](TThreadParams& p) { FillI2cBlock(p); });
}

// The library's whole-EEPROM calls on this thread: no worker and no messages.
void DeviceOperations::FastRead() {
  const int lang = ctx_.Language().InterfaceLang();
  const bool compare = ctx_.Operation().CompareMode != 0;
  ctx_.PrintLog(compare ? ByLang(lang, "\nFast Comparing...", "\nБыстрое сравнение...")
                        : ByLang(lang, "\nFast reading...", "\nБыстрое считывание..."),
                clNavy);
  ctx_.ProcessMessages();
  const std::uint8_t type = EepromTypeOf(ctx_.ChipParams().ChipFamily);
  if (type < kEepromTypeCount) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t failedAt = -1;
    std::uint8_t* dump = ctx_.Buffer().DumpBuffer.data();
    if (!ctx_.Lib().CH341ReadEEPROM(DeviceIndex, type, 0, ctx_.ImageSize(), dump, &failedAt)) {
      FastFailed(failedAt);
      return;
    }
    const std::string time = TimeText(SecondsSince(start));
    ctx_.PrintLog(compare ? ByLang(lang, "Fast Comparing completed,\ncompare time ",
                                   "Быстрое сравнение завершено,\nвремя сравнения ") + time
                          : ByLang(lang, "Fast reading complet,\nreading time ",
                                   "Быстрое считывание завершено,\nвремя считывания ") + time,
                  clNavy);
  }
  buffer_.HexEditorUpdate(compare, false);
  ctx_.ShowProgress(0);
  buffer_.CheckSum();
  ctx_.ActivateControls(acReady);
}

void DeviceOperations::FastWrite() {
  const int lang = ctx_.Language().InterfaceLang();
  ctx_.PrintLog(ByLang(lang, "\nFast writing...", "\nБыстрое программирование..."), clNavy);
  ctx_.ProcessMessages();
  const auto start = std::chrono::steady_clock::now();
  std::int64_t failedAt = -1;
  if (!ctx_.Lib().CH341WriteEEPROM(DeviceIndex, EepromTypeOf(ctx_.ChipParams().ChipFamily), 0, ctx_.ImageSize(),
                                   ctx_.Buffer().DumpBuffer.data(), &failedAt)) {
    FastFailed(failedAt);
    return;
  }
  ctx_.PrintLog(ByLang(lang, "Fast writing completed,\nwriting time ",
                       "Быстрое программирование завершено,\nвремя программирования ") +
                    TimeText(SecondsSince(start)),
                clNavy);
  OperationState& op = ctx_.Operation();
  if (op.ScComparePending) {
    MmCompareClick();
    op.ScComparePending = 0;
  }
  ctx_.ActivateControls(acReady);
}

// A failed whole-chip call says so as a failed worker block does; no completion line, no
// refresh of the view from what the chip did not give, no further script step.
void DeviceOperations::FastFailed(std::int64_t address) {
  ctx_.PrintLog(ByLang(ctx_.Language().InterfaceLang(), "Error in block", "Ошибка в блоке"), clRed, address);
  ctx_.ShowProgress(0);
  ctx_.ActivateControls(acReady);
}

// ---- the SPI side ----

void DeviceOperations::LogStatusRegisters() {
  const int count = ctx_.ChipParams().StatRegCount;
  if (count < 1 || count > 3) return;
  const BufferState& b = ctx_.Buffer();
  std::string line = "\nStatus Register1 = 0x" + Hex2(b.StatReg1);
  if (count >= 2) line += "\nStatus Register2 = 0x" + Hex2(b.StatReg2);
  if (count == 3) line += "\nStatus Register3 = 0x" + Hex2(b.StatReg3);
  ctx_.PrintLog(line, clNavy);
}

void DeviceOperations::SPIReadChip() {
  ctx_.ActivateControls(acBusy);
  const std::uint32_t size = ctx_.ImageSize();
  ctx_.SetProgressMaximum(CeilDiv(size, std::min(size, kSpiReadBlock)));
  ctx_.Buffer().CheckSumText.clear();
  ctx_.RepaintStatusBar();
  const TChipParams& chip = ctx_.ChipParams();
  ctx_.LaunchWorker(&ReadSpiThread, [&](TThreadParams& p) {
    p.Size = size;
    p.PageSize = static_cast<std::uint16_t>(chip.PageSize);
    p.ChipStr = chip.ChipFamily.c_str();
  });
}

void DeviceOperations::SPIWriteChip() {
  const TChipParams& chip = ctx_.ChipParams();
  if (chip.PageSize <= 0) {
    ctx_.View().MessageBox("PageSize = " + std::to_string(chip.PageSize), "Ошибка!", MsgIcon::Warning,
                           MsgButtons::Ok);
    ctx_.ActivateControls(acReady);
    return;
  }
  ctx_.ActivateControls(acBusy);
  const std::uint32_t size = ctx_.ImageSize();
  ctx_.SetProgressMaximum(CeilDiv(size, static_cast<std::uint32_t>(chip.PageSize)));
  buffer_.CopyViewToBuffer();
  ctx_.LaunchWorker(&WriteSpiThread, [&](TThreadParams& p) {
    p.Size = size;
    p.PageSize = static_cast<std::uint16_t>(chip.PageSize);
    p.ChipStr = chip.ChipFamily.c_str();
  });
}

void DeviceOperations::SPIWriteSST() {
  ctx_.ActivateControls(acBusy);
  const std::uint32_t size = ctx_.ImageSize();
  ctx_.SetProgressMaximum(CeilDiv(size, kSstChunk));
  buffer_.CopyViewToBuffer();
  ctx_.LaunchWorker(&WriteSstThread, [&](TThreadParams& p) { p.Size = size; });
}

// ---- the operation script ----

void DeviceOperations::ScEraseClick(Widget item, bool checked) {
  OperationState& op = ctx_.Operation();
  ctx_.View().SetChecked(item, checked);
  const std::uint8_t flag = checked ? 1 : 0;
  if (item == Widget::ScErase) op.ScErasePending = flag;
  else if (item == Widget::ScCheckFF) op.ScCheckFFPending = flag;
  else if (item == Widget::ScWrite) op.ScWritePending = flag;
  else if (item == Widget::ScCompare) op.ScComparePending = flag;
}

void DeviceOperations::ScRunClick() {
  OperationState& op = ctx_.Operation();
  const TFMainView& view = ctx_.View();
  op.ScErasePending = view.Checked(Widget::ScErase) ? 1 : 0;
  op.ScCheckFFPending = view.Checked(Widget::ScCheckFF) ? 1 : 0;
  op.ScWritePending = view.Checked(Widget::ScWrite) ? 1 : 0;
  op.ScComparePending = view.Checked(Widget::ScCompare) ? 1 : 0;
  ctx_.ActivateControls(acBusy);
  buffer_.CloseCompareView();
  const int lang = ctx_.Language().InterfaceLang();
  // All four steps count here, whatever the chip.
  if (!op.StepPending(true)) {
    ctx_.ShowMessage(ByLang(lang, "The script is not defined!", "Сценарий не определён!"));
    ctx_.ActivateControls(acReady);
    return;
  }
  // Its steps would start nothing and leave the window busy.
  if (!ChipActive()) {
    ctx_.ActivateControls(acReady);
    return;
  }
  ctx_.PrintLog(ByLang(lang, "\nScript executing:", "\nВыполняется сценарий:"), clNavy);
  const bool spi = ctx_.IsSpi();
  if (spi) {
    selection_.GetSpiId();
    std::uint8_t status[2] = {};
    if (!SpiReadStatusRegister(ctx_.Lib(), DeviceIndex, status, kSpiReadStatus1)) {
      ctx_.PrintLog(ByLang(lang, "Status register reading error!", "Ошибка чтения регистра статуса!"), clRed);
      ctx_.ActivateControls(acReady);
      return;
    }
  }
  // Each step's completion starts the next pending one.
  if (op.ScErasePending && spi) {
    spi_.MmSpiEraseClick();
  } else if (op.ScCheckFFPending && spi) {
    MmCheckFFClick();
  } else if (op.ScWritePending) {
    MmWriteClick();
  } else if (op.ScComparePending) {
    MmCompareClick();
  } else {
    ctx_.ActivateControls(acReady);
  }
}

// ---- what the workers report ----

void DeviceOperations::OnThreadProgress(const TMessage& message) {
  const auto code = static_cast<std::int32_t>(message.LParam);
  if (code >= 0) {
    SetPBarPos(code);
    return;
  }
  const int lang = ctx_.Language().InterfaceLang();
  OperationState& op = ctx_.Operation();
  switch (code) {
    case tsReadDone: {
      const std::string time = TimeText(WParamToSeconds(message.WParam));
      if (op.BlankCheckMode) {
        ctx_.PrintLog(
            ByLang(lang, "Blank check completed,\nchecking time ", "Проверка завершена,\nвремя проверки ") + time, clNavy);
        op.ScCheckFFPending = 0;
      } else if (op.CompareMode) {
        ctx_.PrintLog(
            ByLang(lang, "Comparing completed,\ncompare time ", "Сравнение завершено,\nвремя сравнеия ") + time, clNavy);
        op.ScComparePending = 0;
      } else {
        ctx_.PrintLog(
            ByLang(lang, "Reading completed,\nreading time ", "Считывание завершено,\nвремя считывания ") + time,
            clNavy);
      }
      ReadCompleted();
      break;
    }
    case tsWriteDone:
      ctx_.PrintLog(
          ByLang(lang, "Writing completed,\nWriting time ", "Программирование завершено,\nВремя программирования ") +
              TimeText(WParamToSeconds(message.WParam)),
          clNavy);
      if (op.ScComparePending) MmCompareClick();
      op.ScWritePending = 0;
      break;
    case tsReadAborted:
      ctx_.PrintLog(op.BlankCheckMode
                        ? ByLang(lang, "Blank check terminated by user", "Проверка прервана пользователем")
                        : ByLang(lang, "Reading terminated by user", "Считывание прервано пользователем"),
                    clNavy);
      ctx_.ActivateControls(acReady);
      break;
    case tsWriteAborted:
      ctx_.PrintLog(ByLang(lang, "Writing terminated by user", "Программирование прервано пользователем"), clNavy);
      ctx_.ActivateControls(acReady);
      break;
    case tsEraseDone:
      ctx_.PrintLog(ByLang(lang, "Erasing completed.", "Стирание завершено."), clNavy);
      op.ScErasePending = 0;
      if (op.ScCheckFFPending && ctx_.IsSpi()) {
        MmCheckFFClick();
      } else if (op.ScWritePending) {
        MmWriteClick();
      } else if (op.ScComparePending) {
        MmCompareClick();
      }
      break;
    case tsEraseAborted:
      ctx_.PrintLog(ByLang(lang, "Erasing terminated by user.", "Стирание прервано пользователем."), clNavy);
      ctx_.ActivateControls(acReady);
      break;
    default:
      break;
  }
  SetPBarPos(tsProgressReset);
  ctx_.RepaintStatusBar();
  if (!op.StepPending(ctx_.IsSpi())) ctx_.ActivateControls(acReady);
}

// The evaluation after a read, compare or blank check.
void DeviceOperations::ReadCompleted() {
  const OperationState& op = ctx_.Operation();
  buffer_.HexEditorUpdate(op.CompareMode != 0, op.BlankCheckMode != 0);
  ctx_.Buffer().CheckSumText.clear();
  buffer_.CheckSum();
  if (!op.CompareMode && !op.BlankCheckMode) SaveDumpCopy();
}

void DeviceOperations::SaveDumpCopy() {
  const int lang = ctx_.Language().InterfaceLang();
  const SaveResult saved = buffer_.SaveDumpCopy();
  if (saved.ok) {
    ctx_.PrintLog(ByLang(lang, "Dump copy saved: ", "Копия дампа сохранена: ") + saved.path, clNavy);
    return;
  }
  // Said in the log; the completion goes on and the window returns to ready.
  // The error names the file and the system's reason.
  ctx_.PrintLog(ByLang(lang, "The dump copy could not be saved: ", "Не удалось сохранить копию дампа: ") + saved.error,
                clRed);
}

void DeviceOperations::OnThreadError(const TMessage& message) {
  const int lang = ctx_.Language().InterfaceLang();
  if (message.LParam < 0) {
    ctx_.PrintLog(ByLang(lang, "Erase error", "Ошибка стирания"), clRed);
  } else {
    ctx_.PrintLog(ByLang(lang, "Error in block", "Ошибка в блоке"), clRed, static_cast<std::int64_t>(message.LParam));
  }
  // A protected array ignores programs and erases and gives no other sign.
  if (ctx_.WorkerChangesChip() && ctx_.IsSpi()) spi_.SayIfWriteProtected();
  ctx_.ActivateControls(acReady);
}

// ---- progress and stop ----

void DeviceOperations::SetPBarPos(int code) {
  int position = ctx_.ProgressPosition();
  switch (code) {
    case tsProgressReset:
      position = 0;
      break;
    case tsProgressStep:
      ++position;
      break;
    case tsEraseTick:
      ++position;
      std::this_thread::sleep_for(ctx_.Options().EraseTickPause);
      if (position > 100) position = 0;
      break;
    default:
      break;
  }
  ctx_.ShowProgress(position);
  ctx_.ProcessMessages();
}

void DeviceOperations::SBStopClick() {
  selection_.StopWaiting();
  PostThreadMessage(ctx_.ThreadId(), WM_THREAD_CANCEL, 0, 0);
}

void DeviceOperations::FormKeyUp(int key) {
  if (key == 27) SBStopClick();
}

bool DeviceOperations::StopForClose() {
  OperationState& op = ctx_.Operation();
  if (!op.WorkerRunning) return false;
  // No script step may start from the worker's last message.
  op.ReturnToReady();
  SBStopClick();
  // The worker looks for the cancel between blocks; the exchange it is in (a 4 KiB block at
  // 20 kHz takes seconds, a stalled one its whole timeout) is ended now, so the close does not
  // wait for it. The device is closed below, or opened again when the user keeps the window.
  ctx_.Lib().Link().Abort();
  // The stop may come while this thread handles a message the worker waits on (an erase tick
  // runs the window's events): that worker is let go, so it can see the cancel and end.
  WindowChannel& channel = *ctx_.Channel();
  channel.ReleaseSenders();
  // Until the worker has ended, what it sends is taken and dropped (a worker may wait in a send):
  // nothing it reports is shown any more, and the save that follows never shares the dump buffer
  // with it. Drained here even inside a drain: that one waits for us.
  const auto drop = [](const TMessage&) {};
  while (!ctx_.WaitForWorkers(std::chrono::milliseconds(10))) channel.Drain(drop);
  channel.Drain(drop);
  op.WorkerRunning = false;
  return true;
}

}  // namespace fennark
