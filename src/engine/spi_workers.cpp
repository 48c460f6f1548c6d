#include "engine/spi_workers.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

#include "engine/ch341.h"
#include "engine/spi_commands.h"

namespace fennark {

namespace {

constexpr std::uint8_t kExtendedAddress = 0x80;  // bank register: four address bytes
// A page that met the chip busy is sent this often before the write gives up on the chip.
constexpr int kPageTries = 8;

std::uint32_t Ended(const WorkerContext& context, TThreadStatus code) {
  PostToWindow(context, WM_THREAD_PROGRESS, 0, code);
  return 0;
}

// A failure is no cancel: the window names the block or page that failed, as for the I2C
// workers, instead of saying the user ended the operation.
std::uint32_t Failed(const WorkerContext& context, std::uint32_t address) {
  PostToWindow(context, WM_THREAD_ERROR, 0, static_cast<std::intptr_t>(address));
  return 0;
}

std::uint32_t Done(const WorkerContext& context, TThreadStatus code,
                   std::chrono::steady_clock::time_point start) {
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), code);
  return 0;
}

// DumpBuffer holds size bytes (and, for a read, the command header behind them).
bool Fits(const WorkerContext& context, std::uint64_t size) {
  return context.DumpBuffer && size <= context.DumpBufferSize;
}

}  // namespace

std::uint32_t ReadSpiThread(const WorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const TSpiFamily known = SpiFamilyOf(params->ChipStr);
  const TSpiFamily family = known == sfNone ? sfSpi1 : known;
  const std::uint32_t size = params->Size;
  // A chip of no size has nothing to read and must not count as read (blank or equal).
  if (size == 0 || !Fits(context, std::uint64_t{size} + kSpiMaxHeader)) return Failed(context, 0);
  if (!lib.CH341SetStream(index, kSpiModeSpi) ||
      (family == sfSpi24 && !SpiCommand(lib, index, {kSpiEnter4Byte})) ||
      (family == sfSpi25 && (!SpiCommand(lib, index, {kSpiBankAccess}) ||
                             !SpiCommand(lib, index, {kSpiBankWrite, kExtendedAddress})))) {
    return Failed(context, 0);
  }
  const std::uint32_t block = std::min(size, kSpiReadBlock);
  const std::uint32_t blocks = (size + block - 1) / block;
  const auto start = std::chrono::steady_clock::now();
  if (CancelPending(context)) return Ended(context, tsReadAborted);
  // Long read commands, the next queued while one is on the bus; each block is reported as it
  // has come, and a cancel stops the queue at the next command.
  std::uint32_t reported = 0;
  bool cancelled = false;
  std::uint32_t readTo = 0;
  const bool read = SpiReadStream(
      lib, index, 0, size, context.DumpBuffer, family,
      [&](std::uint32_t end) {
        if (cancelled) return false;
        for (; reported < blocks && std::min(size, (reported + 1) * block) <= end; ++reported) {
          PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
        }
        cancelled = end < size && CancelPending(context);
        return !cancelled;
      },
      &readTo);
  if (!read) return Failed(context, readTo / block * block);
  if (cancelled) return Ended(context, tsReadAborted);
  return Done(context, tsReadDone, start);
}

std::uint32_t WriteSpiThread(const WorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  // A cancel and a failure both leave the chip with its writes disabled.
  const auto abort = [&] {
    SpiCommand(lib, index, {kSpiWriteDisable});
    return Ended(context, tsWriteAborted);
  };
  const auto fail = [&](std::uint32_t address) {
    SpiCommand(lib, index, {kSpiWriteDisable});
    return Failed(context, address);
  };
  // The mode first, so that even the 04 of a refused start goes out in the chip's bit order.
  if (!lib.CH341SetStream(index, kSpiModeSpi)) return fail(0);
  const std::uint32_t pageSize = params->PageSize;
  const std::uint32_t size = params->Size;
  const TSpiFamily family = SpiFamilyOf(params->ChipStr);
  if (pageSize == 0 || family == sfNone || !Fits(context, size)) return fail(0);
  const auto start = std::chrono::steady_clock::now();
  if (CancelPending(context)) return abort();
  SpiPageWriter writer(lib, index, family);
  // Pages that met the chip busy go again, first in the next exchange made.
  std::deque<std::pair<std::uint32_t, int>> again;  // address, tries so far
  std::deque<std::pair<std::uint32_t, int>> out;    // pages on their way, in order
  std::uint32_t next = 0;
  bool cancelled = false;
  std::int64_t gaveUp = -1;  // the page the chip never took
  std::uint32_t lastBack = 0;  // the first page of the exchange that came back last
  const bool written = writer.Stream(
      [&](SpiPage* pages, std::size_t capacity) {
        std::size_t count = 0;
        for (; count < capacity && (!again.empty() || next < size); ++count) {
          std::pair<std::uint32_t, int> page;
          if (!again.empty()) {
            page = again.front();
            again.pop_front();
          } else {
            page = {next, 0};
            next += std::min(pageSize, size - next);
          }
          out.push_back(page);
          pages[count] = {page.first, context.DumpBuffer + page.first, std::min(pageSize, size - page.first)};
        }
        return count;
      },
      [&](const SpiPage* pages, std::size_t count, const bool* done) {
        lastBack = pages[0].address;
        for (std::size_t i = 0; i < count; ++i) {
          const auto [address, tries] = out.front();
          out.pop_front();
          if (cancelled || gaveUp >= 0) continue;
          if (done[i]) {
            PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
          } else if (tries + 1 >= kPageTries) {
            gaveUp = address;
          } else {
            again.emplace_back(address, tries + 1);
          }
        }
        if (gaveUp >= 0) return false;
        cancelled = cancelled || ((next < size || !again.empty()) && CancelPending(context));
        return !cancelled;
      });
  // A failed exchange names its first page; a chip that stays busy after the last exchange,
  // that exchange's.
  if (!written) return fail(out.empty() ? lastBack : out.front().first);
  if (gaveUp >= 0) return fail(static_cast<std::uint32_t>(gaveUp));
  if (cancelled) return abort();
  return Done(context, tsWriteDone, start);
}

std::uint32_t WriteSstThread(const WorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint32_t size = params->Size;
  if (!Fits(context, size) || !lib.CH341SetStream(index, kSpiModeSpi)) return Failed(context, 0);
  const auto start = std::chrono::steady_clock::now();
  if (CancelPending(context)) return Ended(context, tsWriteAborted);
  static_assert(kSstChunk == kSpiAaiBlock, "a progress step is one AAI block");
  SpiAaiWriter writer(lib, index);
  std::uint32_t reported = 0;
  bool cancelled = false;
  std::uint32_t writtenTo = 0;
  // A failing chunk has stopped at its failing frame: no 04 follows.
  const bool written = writer.Write(
      0, context.DumpBuffer, size,
      [&](std::uint32_t end) {
        for (; reported < end; reported += std::min(kSstChunk, size - reported)) {
          PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
        }
        cancelled = end < size && CancelPending(context);
        return !cancelled;
      },
      &writtenTo);
  if (!written) return Failed(context, writtenTo);
  if (cancelled) return Ended(context, tsWriteAborted);
  return Done(context, tsWriteDone, start);
}

std::uint32_t EraseSpiThread(const WorkerContext& context, TThreadParams*) {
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
    if (first && (status[1] & (kSpiStatusBusy | kSpiStatusLatch)) == kSpiStatusLatch) {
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
