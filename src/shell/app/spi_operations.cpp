// The SPI side of the chip commands: the identifier probe, the status registers the read logs,
// and the SPI launchers.

#include "shell/app/main_logic.h"

#include "shell/app/hex_text.h"

#include "base/text.h"
#include "engine/spi_commands.h"
#include "engine/spi_workers.h"
#include "shell/language.h"

#include <algorithm>

namespace fennark {
namespace {

constexpr std::uint32_t kNoAnswer = 0xFFFFFF;  // the probe's failure result
constexpr std::uint32_t kResAllOnes = 0xFFFF;  // nothing drives the data line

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

bool TFMainLogic::SpiChipPresent() {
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

void TFMainLogic::ReadRegs() {
  struct Register {
    std::uint8_t command;
    std::uint8_t* value;
    bool wanted;
  };
  const Register registers[] = {{0x05, &Buffer.StatReg1, true},
                                {0x35, &Buffer.StatReg2, ChipParams.StatRegCount >= 2},
                                {0x15, &Buffer.StatReg3, ChipParams.StatRegCount == 3}};
  for (const Register& r : registers) {
    if (!r.wanted) return;
    std::uint8_t buffer[2] = {};
    if (!SpiReadStatusRegister(Lib, DeviceIndex, buffer, r.command)) {
      PrintLog("Ошибка чтения регистра статуса!", clRed);
      return;
    }
    *r.value = buffer[1];
  }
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
