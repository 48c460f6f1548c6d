#include "engine/spi_workers.h"

#include <algorithm>
#include <chrono>

#include "engine/ch341.h"
#include "engine/spi_commands.h"

namespace fennark {

namespace {

constexpr std::uint8_t kExtendedAddress = 0x80;  // bank register: four address bytes
// Status register 1.
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kWriteEnableLatch = 0x02;

std::uint32_t Ended(const TWorkerContext& context, TThreadStatus code) {
  PostToWindow(context, WM_THREAD_PROGRESS, 0, code);
  return 0;
}

std::uint32_t Done(const TWorkerContext& context, TThreadStatus code,
                   std::chrono::steady_clock::time_point start) {
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), code);
  return 0;
}

// DumpBuffer holds size bytes (and, for a read, the command header behind them).
bool Fits(const TWorkerContext& context, std::uint64_t size) {
  return context.DumpBuffer && size <= context.DumpBufferSize;
}

}  // namespace

std::uint32_t ReadSpiThread(const TWorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const TSpiFamily known = SpiFamilyOf(params->ChipStr);
  const TSpiFamily family = known == sfNone ? sfSpi1 : known;
  const std::uint32_t size = params->Size;
  // A chip of no size has nothing to read and must not count as read (blank or equal).
  if (size == 0 || !Fits(context, std::uint64_t{size} + kSpiMaxHeader)) {
    return Ended(context, tsReadAborted);
  }
  if (!lib.CH341SetStream(index, kSpiModeSpi) ||
      (family == sfSpi24 && !SpiCommand(lib, index, {kSpiEnter4Byte})) ||
      (family == sfSpi25 && (!SpiCommand(lib, index, {kSpiBankAccess}) ||
                             !SpiCommand(lib, index, {kSpiBankWrite, kExtendedAddress})))) {
    return Ended(context, tsReadAborted);
  }
  const std::uint32_t block = std::min(size, kSpiReadBlock);
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t address = 0; address < size; address += block) {
    if (CancelPending(context)) return Ended(context, tsReadAborted);
    const std::uint32_t n = std::min(block, size - address);
    if (!SpiReadBlock(lib, index, address, n, context.DumpBuffer + address, family)) {
      return Ended(context, tsReadAborted);
    }
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
  }
  return Done(context, tsReadDone, start);
}

std::uint32_t WriteSpiThread(const TWorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const auto abort = [&] {
    SpiCommand(lib, index, {kSpiWriteDisable});
    return Ended(context, tsWriteAborted);
  };
  // The mode first, so that even the 04 of a refused start goes out in the chip's bit order.
  if (!lib.CH341SetStream(index, kSpiModeSpi)) return abort();
  const std::uint32_t page = params->PageSize;
  const std::uint32_t size = params->Size;
  const TSpiFamily family = SpiFamilyOf(params->ChipStr);
  if (page == 0 || family == sfNone || !Fits(context, size)) return abort();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t address = 0; address < size; address += page) {
    if (CancelPending(context)) return abort();
    const std::uint32_t n = std::min(page, size - address);
    if (!SpiPageProgram(lib, index, address, context.DumpBuffer + address, n, family)) {
      return abort();
    }
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
  }
  return Done(context, tsWriteDone, start);
}

std::uint32_t WriteSstThread(const TWorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint32_t size = params->Size;
  if (!Fits(context, size) || !lib.CH341SetStream(index, kSpiModeSpi)) {
    return Ended(context, tsWriteAborted);
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t address = 0; address < size; address += kSstChunk) {
    if (CancelPending(context)) return Ended(context, tsWriteAborted);
    const std::uint32_t n = std::min(kSstChunk, size - address);
    // A failing chunk has stopped at its failing frame: no 04 follows.
    if (!SpiAaiWriteBlock(lib, index, address, context.DumpBuffer + address, n)) {
      return Ended(context, tsWriteAborted);
    }
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
  }
  return Done(context, tsWriteDone, start);
}

std::uint32_t EraseSpiThread(const TWorkerContext& context, TThreadParams*) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const auto failed = [&] {
    PostToWindow(context, WM_THREAD_ERROR, 0, -1);
    return 0u;
  };
  if (!lib.CH341SetStream(index, kSpiModeSpi) || !SpiCommand(lib, index, {kSpiWriteEnable}) ||
      !SpiCommand(lib, index, {kSpiChipErase})) {
    return failed();
  }
  // No bound of its own: a chip that stays busy is polled until the user cancels. The
  // window's handling of each tick paces the polls.
  std::uint8_t status[2] = {0, 1};
  bool first = true;
  while (status[1] & 1) {
    // The chip goes on erasing by itself after a cancel.
    if (CancelPending(context)) return Ended(context, tsEraseAborted);
    if (!SpiReadStatusRegister(lib, index, status, kSpiReadStatus1)) return failed();
    // Not busy with the latch still set: the chip took the write enable but not the erase (its
    // array is protected, or it has no chip erase). Nothing was erased, so it is no success.
    if (first && (status[1] & (kBusy | kWriteEnableLatch)) == kWriteEnableLatch) {
      SpiCommand(lib, index, {kSpiWriteDisable});
      return failed();
    }
    first = false;
    context.Window->SendMessage(WM_THREAD_PROGRESS, 0, tsEraseTick);
  }
  if (!SpiCommand(lib, index, {kSpiWriteDisable})) return failed();
  return Ended(context, tsEraseDone);
}

}  // namespace fennark
