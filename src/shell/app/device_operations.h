#pragma once
// The chip commands Read, Compare, Blank check and Write, the operation script that chains
// them after an erase, their workers and the fast I2C path, what the window does when a worker
// reports or has finished, and the stop.

#include "engine/thread_messages.h"
#include "shell/app/buffer_commands.h"
#include "shell/app/chip_selection.h"
#include "shell/app/main_context.h"
#include "shell/app/spi_chip_commands.h"

#include <cstdint>

namespace fennark {

class DeviceOperations {
 public:
  DeviceOperations(MainContext& context, BufferCommands& buffer, ChipSelection& selection, SpiChipCommands& spi);
  DeviceOperations(const DeviceOperations&) = delete;
  DeviceOperations& operator=(const DeviceOperations&) = delete;

  // ---- the commands ----
  void MmReadClick();
  void MmCompareClick();
  void MmCheckFFClick();
  void MmWriteClick();

  // ---- the operation script ----
  // The click on a mark item (ScErase, ScCheckFF, ScWrite, ScCompare): its pending flag takes
  // the item's new check state at once.
  void ScEraseClick(Widget item, bool checked);
  void ScRunClick();

  // ---- what the workers report ----
  void OnThreadProgress(const TMessage& message);
  void OnThreadError(const TMessage& message);
  void SetPBarPos(int code);
  void SBStopClick();
  void FormKeyUp(int key);
  // Stops a running worker for the close: what it still sends is dropped, and it has ended on
  // return. True when there was one.
  bool StopForClose();

 private:
  // The device commands need an active chip; false (with the red line) when there is none.
  bool ChipActive();
  void IICReadChip();
  void IICWriteChip();
  void SPIReadChip();
  void SPIWriteChip();
  void SPIWriteSST();
  void FillI2cBlock(TThreadParams& p);
  void FastRead();
  void FastWrite();
  void FastFailed(std::int64_t address);
  void LogStatusRegisters();
  void ReadCompleted();
  void SaveDumpCopy();

  MainContext& ctx_;
  BufferCommands& buffer_;
  ChipSelection& selection_;
  SpiChipCommands& spi_;
};

}  // namespace fennark
