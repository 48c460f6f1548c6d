// The SPI side of the chip commands arrives with the SPI command layer and workers; until then
// an SPI chip starts nothing and the window returns to ready.

#include "shell/app/main_logic.h"

namespace fennark {

std::uint32_t TFMainLogic::GetSpiId() { return 0xFFFFFF; }

bool TFMainLogic::SpiChipPresent() {
  ActivateControls(acReady);
  return false;
}

void TFMainLogic::ReadRegs() {}
void TFMainLogic::LogStatusRegisters() {}
void TFMainLogic::SPIReadChip() { ActivateControls(acReady); }
void TFMainLogic::SPIWriteChip() { ActivateControls(acReady); }
void TFMainLogic::SPIWriteSST() { ActivateControls(acReady); }

}  // namespace fennark
