#include "engine/spi_commands.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/ch341.h"
#include "engine/ch341_packets.h"

namespace fennark {

namespace {

constexpr std::uint32_t kChipSelect = 0x80;  // CS0, handled by the library
constexpr std::uint8_t kAai = 0x40;  // status register 1, SST: AAI word programming runs

// The select packet of a cycle with no wait before it: AB, four UIO instructions, END.
constexpr std::size_t kSelectBytes = 6;
// One status-read cycle in a batch: the reply of the one before comes in, the select goes out
// and runs its four UIO instructions, then the SPI packet goes out and its two bytes are
// clocked at the chip's SCK.
constexpr double kStatusReadSeconds = ch341::UsbTransactionSeconds(2) + ch341::UsbTransactionSeconds(kSelectBytes) +
                                      4 * ch341::kUioInstructionSeconds + ch341::UsbTransactionSeconds(3) +
                                      16 / ch341::kSpiBitRate;
// From the end of a program to the status byte of the first read after it: three UIO
// instructions, the SPI packet, the opcode and the byte itself.
constexpr double kFirstReadSeconds =
    3 * ch341::kUioInstructionSeconds + ch341::UsbTransactionSeconds(3) + 16 / ch341::kSpiBitRate;
// Status reads after each page's wait: the host sees the chip get ready within them. The wait
// shrinks by no more than one read at a time, so that a chip ready at the first read is ready
// by the second after the step.
constexpr std::size_t kPageStatusReads = 2;
constexpr double kLongestStep = kStatusReadSeconds;
constexpr double kLongestPageWait = 0.05;
// The first page's reads: one at once, then one after each pause, over the longest program
// time of current parts (5 ms for a page of flash or a write cycle of an SPI EEPROM). A pause
// is two delay instructions, two bytes more in the select packet.
constexpr std::size_t kMeasureReads = 48;
constexpr double kMeasurePause = 0.0001;
constexpr double kMeasureStep = kMeasurePause + 2 * ch341::kUioInstructionSeconds +
                                2 * 8 / ch341::kUsbBitRate + kStatusReadSeconds;
// A single page the chip was too busy for is sent this often.
constexpr int kPageTries = 4;
// Status reads after the first word of an AAI write, which measure the chip.
constexpr std::size_t kAaiMeasureReads = 8;
// What the adapter does anyway between a word's chip select going high, where the chip starts
// to program it, and the first bit of the next cycle's opcode reaching the chip: the rest of
// the select packet (two pauses and the assert), the next cycle's A8 packet coming over the
// bus (04 with two bytes is the shortest that follows a word), and the opcode's eight clocks.
// No transaction is quicker than its bytes on the wire, so the chip has at least that long
// for the word; only what it needs beyond goes into the stream as a wait. It is 17.6 µs, more
// than the 10 µs the SST parts take at the most: with them no wait is needed.
constexpr double kAaiCoveredSeconds =
    3 * ch341::kUioInstructionSeconds + ch341::UsbTransactionSeconds(2) + 8 / ch341::kSpiBitRate;

bool Frame(Ch341& lib, std::uint32_t index, std::uint8_t* frame, std::uint32_t n) {
  return lib.CH341StreamSPI4(index, kChipSelect, n, frame);
}

// What goes out on MOSI while the chip answers: all ones, as an idle data line, so that no
// stray bits of an old buffer reach the chip.
constexpr std::uint8_t kReadFiller = 0xFF;

// Opcode and address bytes of the family, most significant first; 0 for no family.
std::uint32_t Header(std::uint8_t* out, std::uint8_t opcode, std::uint32_t address,
                     TSpiFamily family) {
  std::uint32_t addressBytes;
  switch (family) {
    case sfSpi1:
      addressBytes = 3;
      break;
    case sfSpi2:
      addressBytes = 2;
      break;
    case sfSpi22:
      addressBytes = 1;
      // 512-byte EEPROMs take address bit 8 in bit 3 of the opcode.
      opcode = static_cast<std::uint8_t>(opcode | ((address >> 8) & 1) << 3);
      break;
    case sfSpi24:
    case sfSpi25:
      addressBytes = 4;
      break;
    default:
      return 0;
  }
  out[0] = opcode;
  for (std::uint32_t i = 0; i < addressBytes; ++i) {
    out[1 + i] = static_cast<std::uint8_t>(address >> (8 * (addressBytes - 1 - i)));
  }
  return 1 + addressBytes;
}

std::uint8_t ReadOpcode(TSpiFamily family) { return family >= sfSpi24 ? 0x13 : 0x03; }
std::uint8_t ProgramOpcode(TSpiFamily family) { return family == sfSpi25 ? 0x12 : 0x02; }

// An identifier read: mode 0x81 whatever it gives, then the frame of length n that starts
// with the given bytes (the rest is filler); the answer, the last answerBytes, moved to the
// buffer start.
bool IdRead(Ch341& lib, std::uint32_t index, std::uint8_t* buffer,
            std::initializer_list<std::uint8_t> start, std::uint32_t n,
            std::uint32_t answerBytes) {
  lib.CH341SetStream(index, kSpiModeId);
  std::memcpy(buffer, start.begin(), start.size());
  std::memset(buffer + start.size(), kReadFiller, n - start.size());
  if (!Frame(lib, index, buffer, n)) return false;
  std::memmove(buffer, buffer + (n - answerBytes), answerBytes);
  return true;
}

enum class Ready { kReady, kStillBusy, kFailed };

Ready WaitReady(Ch341& lib, std::uint32_t index) {
  const double deadline = lib.Link().Seconds() + kSpiReadyLimitSeconds;
  for (;;) {
    std::uint8_t status[2] = {0, 0};
    if (!SpiReadStatusRegister(lib, index, status, kSpiReadStatus1)) return Ready::kFailed;
    if (!(status[1] & kSpiStatusBusy)) return Ready::kReady;
    if (lib.Link().Seconds() > deadline) return Ready::kStillBusy;
  }
}

// Mode 0x83, write enable, [50 in a cycle of its own], the register frame, then the wait and
// write disable. A chip that is still busy after the bound still gets its 04, and the write
// counts as failed; a failed transfer stops the sequence at once.
bool WriteRegisters(Ch341& lib, std::uint32_t index, std::uint8_t* frame, std::uint32_t n,
                    bool enableWriteStatus, bool wait) {
  if (!lib.CH341SetStream(index, kSpiModeSpi) || !SpiCommand(lib, index, {kSpiWriteEnable})) {
    return false;
  }
  if (enableWriteStatus && !SpiCommand(lib, index, {kSpiWriteStatusEnable})) return false;
  if (!Frame(lib, index, frame, n)) return false;
  const Ready ready = wait ? WaitReady(lib, index) : Ready::kReady;
  if (ready == Ready::kFailed) return false;
  return SpiCommand(lib, index, {kSpiWriteDisable}) && ready == Ready::kReady;
}

}  // namespace

bool SpiCommand(Ch341& lib, std::uint32_t deviceIndex, std::initializer_list<std::uint8_t> frame) {
  std::uint8_t buffer[8];
  if (frame.size() == 0 || frame.size() > sizeof buffer) return false;
  std::memcpy(buffer, frame.begin(), frame.size());
  return Frame(lib, deviceIndex, buffer, static_cast<std::uint32_t>(frame.size()));
}

bool SpiReadBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                  std::uint32_t n, std::uint8_t* buffer, TSpiFamily family) {
  if (n < 1 || n > kSpiMaxBlock || !buffer) return false;
  std::uint8_t header[kSpiMaxHeader];
  const std::uint32_t h = Header(header, ReadOpcode(family), address, family);
  if (h == 0) return false;
  // The frame is the header and n filler bytes; the data arrive behind the header and move
  // down over it. What the frame overran behind the data is put back.
  std::uint8_t behind[kSpiMaxHeader];
  std::memcpy(behind, buffer + n, h);
  std::memcpy(buffer, header, h);
  std::memset(buffer + h, kReadFiller, n);
  if (!Frame(lib, deviceIndex, buffer, h + n)) return false;
  std::memmove(buffer, buffer + h, n);
  std::memcpy(buffer + n, behind, h);
  return true;
}

bool SpiReadStream(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address, std::uint32_t n,
                   std::uint8_t* buffer, TSpiFamily family,
                   const std::function<bool(std::uint32_t end)>& more, std::uint32_t* readTo) {
  std::uint32_t got = address;
  if (readTo) *readTo = got;
  std::uint8_t header[kSpiMaxHeader];
  const std::uint32_t h = Header(header, ReadOpcode(family), address, family);
  if (h == 0 || !buffer) return false;
  const std::uint32_t end = address + n;
  std::uint32_t queued = address;
  std::vector<std::uint8_t> frame(h + std::min(n, kSpiReadCommand), kReadFiller);
  return lib.StreamSpiBatches(
      deviceIndex, kChipSelect,
      [&](SpiBatch& batch) {
        if (queued >= end) return false;
        const std::uint32_t k = std::min(end - queued, kSpiReadCommand);
        Header(frame.data(), ReadOpcode(family), queued, family);
        batch.Cycle(frame.data(), h + k);
        queued += k;
        return true;
      },
      [&](SpiBatch& batch) {
        const std::size_t k = batch.Length(0) - h;
        std::memcpy(buffer + (got - address), batch.Bytes(0) + h, k);
        got += static_cast<std::uint32_t>(k);
        if (readTo) *readTo = got;
        return more(got);
      });
}

bool SpiReadId15(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadId15}, 3, 2);
}

bool SpiReadResId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadRes, 0, 0, 0}, 6, 2);
}

bool SpiReadJedecId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadJedec}, 4, 3);
}

bool SpiReadRemsId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadRems, 0, 0, 0}, 6, 2);
}

bool SpiReadUniqueId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  if (!lib.CH341SetStream(deviceIndex, kSpiModeSpi)) return false;
  const std::uint8_t start[] = {kSpiUniqueId, 0, 0, 0, 0};
  std::memcpy(buffer, start, sizeof start);
  std::memset(buffer + sizeof start, kReadFiller, 13 - sizeof start);
  return Frame(lib, deviceIndex, buffer, 13);
}

bool SpiReadStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer,
                           std::uint8_t command) {
  if (!lib.CH341SetStream(deviceIndex, kSpiModeSpi)) return false;
  buffer[0] = command;
  buffer[1] = kReadFiller;
  return Frame(lib, deviceIndex, buffer, 2);
}

bool SpiWaitReady(Ch341& lib, std::uint32_t deviceIndex) {
  return WaitReady(lib, deviceIndex) == Ready::kReady;
}

bool SpiWriteStatusRegisters(Ch341& lib, std::uint32_t deviceIndex, std::uint16_t value) {
  std::uint8_t frame[] = {kSpiWriteStatus, static_cast<std::uint8_t>(value),
                          static_cast<std::uint8_t>(value >> 8)};
  return WriteRegisters(lib, deviceIndex, frame, 3, false, false);
}

bool SpiWriteStatusRegisterSst(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                               std::uint8_t command) {
  // SST parts take one instruction per chip-select cycle: 50 with the register write in
  // the same cycle is dropped.
  std::uint8_t frame[] = {command, value};
  return WriteRegisters(lib, deviceIndex, frame, 2, true, true);
}

bool SpiWriteStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                            std::uint8_t command) {
  std::uint8_t frame[] = {command, value};
  return WriteRegisters(lib, deviceIndex, frame, 2, false, true);
}

bool SpiAaiFirstWord(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                     std::uint8_t d0, std::uint8_t d1) {
  std::uint8_t frame[] = {kSpiAaiWord,
                          static_cast<std::uint8_t>(address >> 16),
                          static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(address),
                          d0,
                          d1};
  return Frame(lib, deviceIndex, frame, sizeof frame) && SpiWaitReady(lib, deviceIndex);
}

bool SpiAaiNextWord(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t d0, std::uint8_t d1) {
  std::uint8_t frame[] = {kSpiAaiWord, d0, d1};
  return Frame(lib, deviceIndex, frame, sizeof frame) && SpiWaitReady(lib, deviceIndex);
}

bool SpiAaiWriteBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                      const std::uint8_t* data, std::uint32_t n) {
  SpiAaiWriter writer(lib, deviceIndex);
  return writer.WriteBlock(address, data, n);
}

bool SpiPageProgram(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                    const std::uint8_t* data, std::uint32_t n, TSpiFamily family) {
  SpiPageWriter writer(lib, deviceIndex, family);
  const SpiPage page{address, data, n};
  for (int i = 0; i < kPageTries; ++i) {
    bool written = false;
    if (!writer.Program(&page, 1, &written)) return false;
    if (written) return true;
  }
  return false;
}

namespace {

std::uint8_t StatusAt(const SpiBatch& batch, std::size_t cycle) { return batch.Bytes(cycle)[1]; }

}  // namespace

bool SpiPageWriter::Build(Plan& plan, SpiBatch& batch) const {
  if (plan.lead) batch.Cycle({kSpiReadStatus1, kReadFiller});
  std::uint8_t frame[kSpiMaxHeader + kSpiMaxPage];
  plan.perPage = measured_ ? kPageStatusReads : kMeasureReads;
  plan.wait = wait_;
  plan.step = step_;
  for (std::size_t i = 0; i < plan.count; ++i) {
    const SpiPage& page = plan.pages[i];
    if (page.n < 1 || page.n > kSpiMaxPage || !page.data) return false;
    const std::uint32_t h = Header(frame, ProgramOpcode(family_), page.address, family_);
    if (h == 0) return false;
    std::memcpy(frame + h, page.data, page.n);
    batch.Cycle({kSpiWriteEnable});
    if (family_ == sfSpi24) batch.Cycle({kSpiEnter4Byte});
    batch.Cycle(frame, h + page.n);
    plan.reads[i] = batch.Cycles();
    for (std::size_t r = 0; r < plan.perPage; ++r) {
      batch.Wait(measured_ ? (r == 0 ? wait_ : 0.0) : (r == 0 ? 0.0 : kMeasurePause));
      batch.Cycle({kSpiReadStatus1, kReadFiller});
    }
  }
  return true;
}

bool SpiPageWriter::Check(const SpiBatch& batch, const Plan& plan, bool* written, Seen& seen) const {
  // Each page's 06 went out after the status read before it.
  bool ready = !plan.lead || !(StatusAt(batch, 0) & kSpiStatusBusy);
  seen = {};
  for (std::size_t i = 0; i < plan.count; ++i) {
    written[i] = ready;
    std::size_t readyAt = plan.perPage;
    for (std::size_t r = 0; r < plan.perPage && readyAt == plan.perPage; ++r) {
      if (!(StatusAt(batch, plan.reads[i] + r) & kSpiStatusBusy)) readyAt = r;
    }
    if (written[i]) {
      // Ready at once with the latch still set: the chip took the 06 but not the program.
      if (readyAt == 0 && (StatusAt(batch, plan.reads[i]) & kSpiStatusLatch)) return false;
      seen.took = true;
      seen.slowest = std::max(seen.slowest, readyAt);
    }
    ready = readyAt < plan.perPage;
  }
  seen.ready = ready;
  return true;
}

bool SpiPageWriter::Program(const SpiPage* pages, std::size_t count, bool* written) {
  if (!pages || !written || count == 0 || count > Capacity()) return false;
  Plan plan;
  std::copy(pages, pages + count, plan.pages);
  plan.count = count;
  // Until a status read has shown the chip ready, the first 06 could meet it busy.
  plan.lead = !knownReady_;
  SpiBatch batch;
  if (!Build(plan, batch)) return false;
  knownReady_ = false;
  const double before = lib_.Link().Seconds();
  if (!lib_.StreamSpiBatch(index_, kChipSelect, batch)) return false;
  Seen seen;
  if (!Check(batch, plan, written, seen)) return false;
  if (!seen.ready && WaitReady(lib_, index_) != Ready::kReady) return false;
  knownReady_ = true;
  if (!seen.took) return true;
  if (!measured_) {
    // The wait puts the first read where the chip was seen ready.
    const double at = seen.slowest < kMeasureReads ? kFirstReadSeconds + seen.slowest * kMeasureStep
                                                   : lib_.Link().Seconds() - before;
    wait_ = std::clamp(at - kFirstReadSeconds, 0.0, kLongestPageWait);
    step_ = kLongestStep / 4;
    measured_ = true;
  } else {
    Learn(seen.slowest, wait_, step_);
  }
  return true;
}

bool SpiPageWriter::Stream(const NextPages& next, const PagesDone& done) {
  if (!next || !done) return false;
  while (!measured_) {
    // The first page goes alone and measures the chip; one that met the chip busy measures
    // nothing and goes again, alone, as next hands it out.
    Plan plan;
    plan.count = next(plan.pages, 1);
    if (plan.count == 0) return true;
    bool written[1];
    if (!Program(plan.pages, plan.count, written)) return false;
    if (!done(plan.pages, plan.count, written)) return true;
  }
  std::deque<Plan> queued;
  bool failed = false;
  bool stopped = false;
  bool ready = knownReady_;
  bool first = true;
  knownReady_ = false;
  const bool streamed = lib_.StreamSpiBatches(
      index_, kChipSelect,
      [&](SpiBatch& batch) {
        if (failed || stopped) return false;
        Plan plan;
        plan.count = next(plan.pages, kSpiPagesPerExchange);
        if (plan.count == 0) return false;
        // Behind another exchange the chip may be busy still when this one starts.
        plan.lead = !(first && ready);
        first = false;
        if (!Build(plan, batch)) {
          failed = true;
          return false;
        }
        queued.push_back(plan);
        return true;
      },
      [&](SpiBatch& batch) {
        const Plan plan = queued.front();
        queued.pop_front();
        if (failed) return false;
        bool written[kSpiPagesPerExchange];
        Seen seen;
        if (!Check(batch, plan, written, seen)) {
          failed = true;
          return false;
        }
        ready = seen.ready;
        if (seen.took) Learn(seen.slowest, plan.wait, plan.step);
        if (!done(plan.pages, plan.count, written)) stopped = true;
        return !stopped;
      });
  if (!streamed || failed) return false;
  if (!ready && WaitReady(lib_, index_) != Ready::kReady) return false;
  knownReady_ = true;
  return true;
}

void SpiPageWriter::Learn(std::size_t readyAt, double wait, double step) {
  if (readyAt == kPageStatusReads) {
    // The page after it met a busy chip: wait clearly longer.
    wait_ = std::min(kLongestPageWait, wait + std::max(wait / 4, kPageStatusReads * kStatusReadSeconds));
    step_ = kLongestStep / 4;
  } else if (readyAt == 0) {
    // Ready before the first read: the chip may need less.
    wait_ = std::max(0.0, wait - step);
    step_ = std::min(2 * step, kLongestStep);
  } else {
    // Ready only at a later read: back to where the first one found it ready.
    wait_ = std::min(kLongestPageWait, wait + readyAt * kStatusReadSeconds / 2);
    step_ = kLongestStep / 4;
  }
}

double SpiAaiWriter::WaitSeconds() const { return std::max(0.0, wordSeconds_ - kAaiCoveredSeconds); }

SpiAaiWriter::Checks SpiAaiWriter::Append(SpiBatch& batch, std::uint32_t address, const std::uint8_t* data,
                                          std::uint32_t n, std::uint32_t from) const {
  const auto second = [&](std::uint32_t i) { return i + 1 < n ? data[i + 1] : std::uint8_t{0xFF}; };
  const double wait = WaitSeconds();
  if (from == 0) {
    batch.Cycle({kSpiWriteEnable});
    batch.Cycle({kSpiAaiWord, static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address), data[0], second(0)});
    batch.Wait(wait);
    from = 1;
  }
  for (std::uint32_t i = 2 * from; i < n; i += 2) {
    batch.Cycle({kSpiAaiWord, data[i], second(i)});
    batch.Wait(wait);
  }
  batch.Cycle({kSpiWriteDisable});
  Checks checks;
  checks.status = batch.Cycle({kSpiReadStatus1, kReadFiller});
  // A word that met the chip busy is dropped without a trace in the status, and the words
  // after it land a word early: the last word that programs anything then stays erased. It is
  // read back; beside an odd end only the block's own byte counts (the flash keeps the other).
  std::uint32_t last = (n - 1) & ~1u;
  while (last > 0 && data[last] == 0xFF && second(last) == 0xFF) last -= 2;
  checks.last = last;
  const std::uint32_t lastAddress = address + last;
  checks.readBack = batch.Cycle({0x03, static_cast<std::uint8_t>(lastAddress >> 16),
                                 static_cast<std::uint8_t>(lastAddress >> 8), static_cast<std::uint8_t>(lastAddress),
                                 kReadFiller, kReadFiller});
  return checks;
}

SpiAaiWriter::Outcome SpiAaiWriter::Check(const SpiBatch& batch, const Checks& checks, const std::uint8_t* data,
                                          std::uint32_t n) const {
  if (StatusAt(batch, checks.status) & (kSpiStatusBusy | kSpiStatusLatch | kAai)) return Outcome::kNotIdle;
  const std::uint8_t* got = batch.Bytes(checks.readBack) + 4;
  const std::uint32_t last = checks.last;
  if (got[0] != data[last] || (last + 1 < n && got[1] != data[last + 1])) return Outcome::kWrong;
  return Outcome::kWritten;
}

bool SpiAaiWriter::Settle(std::uint32_t address, const std::uint8_t* data, std::uint32_t n) {
  // Words may have met the chip busy: the block counts only when it reads back as written.
  if (WaitReady(lib_, index_) != Ready::kReady || !SpiCommand(lib_, index_, {kSpiWriteDisable})) {
    return false;
  }
  std::uint8_t again[2] = {kSpiReadStatus1, kReadFiller};
  if (!Frame(lib_, index_, again, 2) || (again[1] & (kSpiStatusBusy | kSpiStatusLatch | kAai))) {
    return false;
  }
  std::vector<std::uint8_t> back(n + kSpiMaxHeader);
  if (!SpiReadBlock(lib_, index_, address, n, back.data(), sfSpi1) ||
      !std::equal(data, data + n, back.begin())) {
    return false;
  }
  knownReady_ = true;
  return true;
}

bool SpiAaiWriter::WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t n) {
  if (n < 1 || n > kSpiAaiBlock || !data) return false;
  if (!knownReady_) {
    if (WaitReady(lib_, index_) != Ready::kReady) return false;
    knownReady_ = true;
  }
  SpiBatch batch;
  std::uint32_t from = 0;
  knownReady_ = false;
  if (!measured_) {
    // The first word of the write tells how long the chip takes for one. Ready at the first
    // status read, it is taken to need the longest word time of the parts; ready only later,
    // what the read that found it ready says at the most.
    batch.Cycle({kSpiWriteEnable});
    batch.Cycle({kSpiAaiWord, static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address), data[0], n > 1 ? data[1] : std::uint8_t{0xFF}});
    const double before = lib_.Link().Seconds();
    const std::size_t first = batch.Cycles();
    for (std::size_t r = 0; r < kAaiMeasureReads; ++r) batch.Cycle({kSpiReadStatus1, kReadFiller});
    if (!lib_.StreamSpiBatch(index_, kChipSelect, batch)) return false;
    std::size_t readyAt = kAaiMeasureReads;
    for (std::size_t r = 0; r < kAaiMeasureReads && readyAt == kAaiMeasureReads; ++r) {
      if (!(StatusAt(batch, first + r) & kSpiStatusBusy)) readyAt = r;
    }
    double took = readyAt == 0 ? kSpiAaiWordSeconds : kFirstReadSeconds + readyAt * kStatusReadSeconds;
    if (readyAt == kAaiMeasureReads) {
      if (WaitReady(lib_, index_) != Ready::kReady) return false;
      took = lib_.Link().Seconds() - before;
    }
    wordSeconds_ = std::max(kSpiAaiWordSeconds, took);
    measured_ = true;
    batch.Clear();
    from = 1;
  }
  const Checks checks = Append(batch, address, data, n, from);
  if (!lib_.StreamSpiBatch(index_, kChipSelect, batch)) return false;
  switch (Check(batch, checks, data, n)) {
    case Outcome::kWritten:
      knownReady_ = true;
      return true;
    case Outcome::kNotIdle:
      // Still busy with the last word when 04 came: slower than taken, and earlier words may
      // have met it busy too. The next blocks wait longer.
      wordSeconds_ *= 2;
      return Settle(address, data, n);
    case Outcome::kWrong:
      break;
  }
  return false;
}

bool SpiAaiWriter::Write(std::uint32_t address, const std::uint8_t* data, std::uint32_t size,
                         const std::function<bool(std::uint32_t end)>& more, std::uint32_t* writtenTo) {
  std::uint32_t done = address;
  if (writtenTo) *writtenTo = done;
  if (!data || !more) return false;
  const std::uint32_t end = address + size;
  const auto blockAt = [&](std::uint32_t at) { return std::min(kSpiAaiBlock, end - at); };
  const auto counted = [&](std::uint32_t to) {
    done = to;
    if (writtenTo) *writtenTo = to;
  };
  bool stopped = false;
  while (done < end && !stopped) {
    if (!measured_ || !knownReady_) {
      // The first block goes alone: it measures the chip, or waits for it to be ready.
      const std::uint32_t n = blockAt(done);
      if (!WriteBlock(done, data + (done - address), n)) return false;
      counted(done + n);
      stopped = !more(done);
      continue;
    }
    struct Queued {
      std::uint32_t at;
      std::uint32_t n;
      Checks checks;
    };
    std::deque<Queued> queued;
    std::vector<Queued> unsettled;  // went after a block whose 04 met the chip busy
    std::uint32_t next = done;
    bool wrong = false;
    knownReady_ = false;
    const bool streamed = lib_.StreamSpiBatches(
        index_, kChipSelect,
        [&](SpiBatch& batch) {
          if (stopped || wrong || !unsettled.empty() || next >= end) return false;
          const std::uint32_t n = blockAt(next);
          queued.push_back({next, n, Append(batch, next, data + (next - address), n, 0)});
          next += n;
          return true;
        },
        [&](SpiBatch& batch) {
          const Queued q = queued.front();
          queued.pop_front();
          if (wrong) return false;
          if (!unsettled.empty()) {
            unsettled.push_back(q);
            return false;
          }
          switch (Check(batch, q.checks, data + (q.at - address), q.n)) {
            case Outcome::kWritten:
              counted(q.at + q.n);
              if (!stopped) stopped = !more(done);
              return !stopped;
            case Outcome::kNotIdle:
              unsettled.push_back(q);
              return false;
            case Outcome::kWrong:
              wrong = true;
              return false;
          }
          return false;
        });
    if (!streamed || wrong) return false;
    if (unsettled.empty()) {
      knownReady_ = true;
      continue;
    }
    // The chip is slower than taken: the blocks from the first that met it busy on are
    // checked whole, and the next ones wait longer.
    wordSeconds_ *= 2;
    for (const Queued& q : unsettled) {
      if (!Settle(q.at, data + (q.at - address), q.n)) return false;
      counted(q.at + q.n);
      if (!stopped) stopped = !more(done);
    }
  }
  return true;
}

}  // namespace fennark
