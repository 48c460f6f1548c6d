#pragma once
// The SPI workers: whole-chip read, page-program write, SST word-program write and chip erase
// between an SPI chip and DumpBuffer, at the chip address. They report only through the
// worker messages and return 0.

#include <cstdint>

#include "engine/thread_messages.h"
#include "engine/worker_launch.h"

namespace fennark {

// Bytes of one read block, the unit of progress: min(Size, 2048).
constexpr std::uint32_t kSpiReadBlock = 2048;
// Bytes one SST step writes.
constexpr std::uint32_t kSstChunk = 256;

// Reads Size bytes (ChipStr: the chip family; any family not addressed otherwise is read as
// "ID_SPI1") in blocks of 2048, a shorter last block taking the rest, several blocks to a read
// command (SpiReadStream). One tsProgressStep a block as it has come; tsReadDone with the
// seconds, tsReadAborted on a cancel, or WM_THREAD_ERROR with the address of the first block
// that was not read.
std::uint32_t ReadSpiThread(const WorkerContext& context, TThreadParams* params);

// Programs Size bytes in pages of PageSize (a shorter last page takes the rest), family from
// ChipStr. One step a page; tsWriteDone, or 04 and then tsWriteAborted on a cancel or
// WM_THREAD_ERROR with the address of the page that failed (a transfer, or a chip that would
// not take it).
std::uint32_t WriteSpiThread(const WorkerContext& context, TThreadParams* params);

// Programs Size bytes of an "ID_SPI3" chip in 256-byte AAI chunks (a shorter last chunk takes
// the rest). One step a chunk; tsWriteDone, tsWriteAborted on a cancel, or WM_THREAD_ERROR
// with the address of the chunk that failed.
std::uint32_t WriteSstThread(const WorkerContext& context, TThreadParams* params);

// Chip erase, no block (params is null): polls the busy bit with a synchronous tsEraseTick
// after every read until it clears or a cancel comes; tsEraseDone, tsEraseAborted, or
// WM_THREAD_ERROR with -1 for a failed transfer or an erase the chip did not start (its first
// poll shows the write-enable latch set and no busy bit; 04 then drops the latch).
std::uint32_t EraseSpiThread(const WorkerContext& context, TThreadParams* params);

}  // namespace fennark
