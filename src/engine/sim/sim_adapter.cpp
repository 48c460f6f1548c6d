/*
 * Plays the USB adapter and the chips behind it in memory, with a clock of its own that advances
 * by the modelled cost of each step. OUT data is cut into packets, the first byte of a packet
 * selects the I2C, pin or SPI interpreter, and the answers wait in pendingIn_ until an IN transfer
 * takes them. The mutex mu_ guards this state, and methods ending in Locked expect it to be held.
 * Removal and arrival events are fired only after it is released. Closing an open adapter saves
 * the kept image.
 */
#include "engine/sim/sim_adapter.h"

#include <algorithm>
#include <cstdio>

#include "base/safe_file.h"
#include "engine/ch341_packets.h"

namespace fennark::sim {

using namespace ch341;

SimAdapter::SimAdapter() = default;

// Goes through Close, so an adapter destroyed while still open saves its image as well.
SimAdapter::~SimAdapter() { Close(); }

// Devices add up on one bus. They are held by pointer, so the returned reference stays valid when
// more are added.
I2cDevice& SimAdapter::AddI2c(std::unique_ptr<I2cDevice> device) {
  std::lock_guard<std::mutex> lock(mu_);
  i2c_.push_back(std::move(device));
  return *i2c_.back();
}

// There is one SPI place: a second call destroys the chip set before, and pointers into that one,
// such as the memory given to KeepImage, end with it.
SpiDevice& SimAdapter::SetSpi(std::unique_ptr<SpiDevice> device) {
  std::lock_guard<std::mutex> lock(mu_);
  spi_ = std::move(device);
  return *spi_;
}

SimMemory* SimAdapter::Attach(SimChip chip) {
  if (chip.i2c) return &AddI2c(std::move(chip.i2c));
  if (chip.spi) return &SetSpi(std::move(chip.spi));
  return nullptr;
}

// The memory is not owned; it has to belong to a chip that stays attached, since SaveImage reads
// it later.
void SimAdapter::KeepImage(std::string path, SimMemory* memory) {
  std::lock_guard<std::mutex> lock(mu_);
  imagePath_ = std::move(path);
  imageMemory_ = memory;
}

std::string SimAdapter::RegisterFileOf(const std::string& image) { return image + ".status"; }

// Holds mu_ while writing, so no exchange changes the chip midway. True means that the image and,
// if the chip has such registers, the register file were both written; a failed image does not
// keep the registers from being tried.
bool SimAdapter::SaveImage() {
  std::lock_guard<std::mutex> lock(mu_);
  if (imagePath_.empty() || !imageMemory_) return false;
  const std::vector<std::uint8_t>& data = imageMemory_->Memory();
  imageError_.clear();
  bool saved = WriteFileSafely(imagePath_, data.data(), data.size(), &imageError_);
  const std::vector<std::uint8_t> registers = imageMemory_->NonVolatileRegisters();
  if (!registers.empty()) {
    std::string line;
    for (std::uint8_t r : registers) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", r);
      // Two digits each with a space between: registers 0x02 and 0x1C give "02 1C", the form the
      // loader accepts.
      line += (line.empty() ? "" : " ") + std::string(hex);
    }
    line += '\n';
    std::string registerError;
    if (!WriteFileSafely(RegisterFileOf(imagePath_), line.data(), line.size(), &registerError)) {
      // The image's own error came first and is kept; the register error is stored only if the
      // image was saved.
      if (saved) imageError_ = registerError;
      saved = false;
    }
  }
  return saved;
}

std::string SimAdapter::ImageSaveError() const {
  std::lock_guard<std::mutex> lock(mu_);
  return imageError_;
}

void SimAdapter::SetDescription(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  description_ = std::move(text);
}

std::string SimAdapter::Description() const {
  std::lock_guard<std::mutex> lock(mu_);
  return description_;
}

double SimAdapter::Seconds() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ModelLocked();
}

std::uint64_t SimAdapter::IgnoredLocked() const {
  std::uint64_t n = spi_ ? spi_->IgnoredCommands() : 0;
  for (const auto& device : i2c_) n += device->IgnoredCommands();
  return n;
}

SimCounters SimAdapter::Counters() {
  std::lock_guard<std::mutex> lock(mu_);
  SimCounters c = counters_;
  // The devices' own counts never restart here, so the count at the last reset is subtracted: 7
  // now and 5 then gives 2.
  c.ignoredCommands = IgnoredLocked() - ignoredBase_;
  c.seconds = ModelLocked();
  return c;
}

void SimAdapter::ResetCounters() {
  std::lock_guard<std::mutex> lock(mu_);
  counters_ = {};
  ignoredBase_ = IgnoredLocked();
  // The chips' clock goes on (what they are busy with still runs); the time counted starts
  // here.
  clockBase_ = clock_.now;
  // Real time is measured from started_, so this mark returns to zero along with it; an old value
  // would hide host time in BeginLocked.
  lastRealEnd_ = 0;
  started_ = std::chrono::steady_clock::now();
}

void SimAdapter::SetClockMode(SimClockMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  clockMode_ = mode;
}

SimClockMode SimAdapter::ClockMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clockMode_;
}

void SimAdapter::UnplugAfter(std::uint64_t exchanges) {
  // Must come before the lock, because Unplug takes mu_ itself. With 1, the next exchange still
  // runs and the adapter is gone at its end.
  if (exchanges == 0) return Unplug();
  std::lock_guard<std::mutex> lock(mu_);
  unplugAfter_ = static_cast<std::int64_t>(exchanges);
}

void SimAdapter::UnplugAfterPackets(std::uint64_t packets) {
  std::lock_guard<std::mutex> lock(mu_);
  // Zero disarms the countdown here, unlike in UnplugAfter. With 3, two packets reach the chips
  // and the third is lost.
  unplugAfterPackets_ = packets == 0 ? -1 : static_cast<std::int64_t>(packets);
}

void SimAdapter::Unplug() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A second call leaves here, so one removal gives one event.
    if (!plugged_) return;
    plugged_ = false;
    open_ = false;
    unplugAfter_ = -1;
    unplugAfterPackets_ = -1;
  }
  paceWake_.notify_all();
  Fire(kEventRemoved);
}

void SimAdapter::Plug() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (plugged_) return;
    plugged_ = true;
    // Only plugging in again ends a crash; Open does not. The link also stays closed until Open is
    // called.
    crashed_ = false;
    pendingIn_.clear();
  }
  Fire(kEventArrived);
}

bool SimAdapter::Crashed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return crashed_;
}

bool SimAdapter::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  openFailed_ = !plugged_;
  if (!plugged_) return false;
  open_ = true;
  // An Abort holds until the next Open clears it here.
  aborted_ = false;
  pendingIn_.clear();
  return true;
}

LinkOpenFailure SimAdapter::OpenFailure() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!openFailed_) return {};
  return {LinkOpenFailure::Cause::NoAdapter, "open", "simulated adapter unplugged"};
}

void SimAdapter::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Without this test a second Close, or the destructor after a Close, would write the files
    // again.
    if (!open_) return;
    open_ = false;
  }
  // Called with the lock released, since SaveImage takes mu_ again.
  SaveImage();
}

void SimAdapter::Abort() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    aborted_ = true;
  }
  // Wakes a paced wait, which then sees aborted_ and reports failure instead of sleeping to its
  // end.
  paceWake_.notify_all();
}

void SimAdapter::SetEventHandler(EventHandler handler) {
  std::lock_guard<std::mutex> lock(eventMu_);
  handler_ = std::move(handler);
}

// The handler runs under eventMu_, so SetEventHandler waits for a running call to finish. A
// handler must therefore not call SetEventHandler or anything that fires another event.
void SimAdapter::Fire(std::uint32_t event) {
  std::lock_guard<std::mutex> lock(eventMu_);
  if (handler_) handler_(event);
}

double SimAdapter::ModelLocked() const { return clock_.now - clockBase_; }

double SimAdapter::RealLocked() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void SimAdapter::BeginLocked() {
  const double real = RealLocked();
  if (clockMode_ != SimClockMode::kModel) {
    // The time the host spent between exchanges passes for the chips too, on top of the
    // modelled costs; the clock only ever moves on.
    clock_.now += std::max(0.0, real - lastRealEnd_);
  }
  // In paced mode the model may trail real time by kPaceSlack at most: after 2 s of real time the
  // clock stands at no less than 2 s minus the slack past its base.
  if (clockMode_ == SimClockMode::kPaced) clock_.now = std::max(clock_.now, clockBase_ + real - kPaceSlack);
  clock_.now += kRoundTrip;
  ++counters_.roundTrips;
}

void SimAdapter::UsbTransactionLocked(std::size_t bytes) {
  const double seconds = UsbTransactionSeconds(bytes);
  clock_.now += seconds;
  counters_.usbSeconds += seconds;
}

// Sleeps until real time has caught up with the model: at 0.25 s modelled and 0.20 s real it waits
// 50 ms. The lock is released during the wait, so the state has to be checked again afterwards.
bool SimAdapter::PaceLocked(std::unique_lock<std::mutex>& lock) {
  if (clockMode_ != SimClockMode::kPaced) return true;
  const auto end = started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(ModelLocked()));
  paceWake_.wait_until(lock, end, [this] { return aborted_ || !plugged_; });
  return !aborted_ && plugged_;
}

void SimAdapter::OutLocked(const std::uint8_t* packet, std::size_t n) {
  if (unplugAfterPackets_ > 0 && --unplugAfterPackets_ == 0) {
    // Gone before this packet reaches the chips.
    unplugAfterPackets_ = -1;
    unplugAfter_ = -1;
    plugged_ = false;
    open_ = false;
    // The event cannot be fired under the lock; this flag lets EndLocked hand it to the caller.
    unpluggedInExchange_ = true;
    return;
  }
  ++counters_.packetsOut;
  counters_.bytesOut += n;
  UsbTransactionLocked(n);  // the device takes the packet, then works on it
  std::vector<std::uint8_t> answer;
  RunPacket(packet, n, answer);
  // A long answer becomes full packets and a shorter last one; an empty answer queues nothing.
  for (std::size_t i = 0; i < answer.size(); i += kPacketSize) {
    const auto first = answer.begin() + static_cast<std::ptrdiff_t>(i);
    pendingIn_.emplace_back(first,
                            first + static_cast<std::ptrdiff_t>(std::min(kPacketSize, answer.size() - i)));
  }
}

bool SimAdapter::SettleLocked() {
  // Too many replies that no IN has fetched hang the adapter. Callers take replies first and
  // settle afterwards, so only those left over count.
  if (pendingIn_.size() > kHeldReplies) crashed_ = true;
  return !crashed_;
}

// Closes the accounting of one exchange and returns true when the adapter went away in it or with
// it; the caller must then fire the removal event once mu_ is free.
bool SimAdapter::EndLocked() {
  lastRealEnd_ = RealLocked();
  if (unpluggedInExchange_) {
    unpluggedInExchange_ = false;
    return true;
  }
  if (unplugAfter_ > 0 && --unplugAfter_ == 0) {
    unplugAfter_ = -1;
    plugged_ = false;
    open_ = false;
    return true;
  }
  return false;
}

bool SimAdapter::RunLocked(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
  // The request's IN transfers are queued while its OUT data stream: each reply packet goes to
  // the IN being filled as soon as the device has it; a short packet ends its transfer.
  bool ok = !crashed_;
  // The IN being filled and the bytes it has so far; both carry over from one OUT packet to the
  // next.
  std::size_t in = 0;
  std::size_t got = 0;
  const auto take = [&] {
    while (ok && in < request.in.size() && !pendingIn_.empty()) {
      std::vector<std::uint8_t> packet = std::move(pendingIn_.front());
      pendingIn_.pop_front();
      // A packet is never split between two INs: 12 bytes for an IN with room for 10 fail the
      // request, and the packet is gone from the queue.
      if (got + packet.size() > request.in[in]) {
        ok = false;  // overflow
        break;
      }
      ++counters_.packetsIn;
      counters_.bytesIn += packet.size();
      UsbTransactionLocked(packet.size());
      reply.insert(reply.end(), packet.begin(), packet.end());
      got += packet.size();
      if (packet.size() < kPacketSize || got == request.in[in]) {
        ++in;
        got = 0;
      }
    }
  };
  take();  // replies held from before come first
  for (std::size_t t = 0; ok && t < request.out.size(); ++t) {
    const std::vector<std::uint8_t>& transfer = request.out[t];
    for (std::size_t at = 0; ok && at < transfer.size(); at += kPacketSize) {
      OutLocked(transfer.data() + at, std::min(kPacketSize, transfer.size() - at));
      take();
      // SettleLocked stands first so that a crash is recorded even if the request has failed
      // already.
      ok = SettleLocked() && plugged_ && ok;
    }
  }
  // An IN that nothing fills times out.
  if (ok && in < request.in.size()) ok = false;
  // Any failure costs the full timeout on the model clock, an overflow or a removal too.
  if (!ok) clock_.now += request.timeoutMs / 1000.0;
  return ok;
}

bool SimAdapter::Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
  return ExchangeAlone(request, reply);
}

// Runs a stream of requests with several waiting at once. Both callbacks are called without mu_,
// so they may use the adapter. When done returns false no more requests are fetched, but those
// already queued still run and are handed to done.
bool SimAdapter::ExchangeQueued(const NextRequest& next, const TakeReply& done) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugged_ || !open_ || aborted_) return false;
  }
  // Requests on the bus, oldest first, each with the model time at which the host had it
  // queued: it starts no earlier than that, nor than the end of the one before.
  std::deque<std::pair<Ch341Request, double>> queued;
  bool more = true;
  // A request is taken as queued at once; one queued behind another gets the end of the
  // host's turn below.
  const auto queue = [&] {
    while (more && queued.size() < kQueuedExchanges) {
      Ch341Request request;
      if (!next(request)) {
        more = false;
        return;
      }
      queued.emplace_back(std::move(request), 0.0);
    }
  };
  queue();
  if (queued.empty()) return true;
  bool ok = true;
  bool first = true;
  double hostFree = 0;  // model time at which the host's last turn ended
  std::vector<std::uint8_t> reply;
  while (ok && !queued.empty()) {
    bool unplugged = false;
    double end = 0;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (!plugged_ || !open_ || aborted_) {
        ok = false;
        break;
      }
      if (first) {
        // Only the first answer is waited for: the others were on their way meanwhile.
        BeginLocked();
        first = false;
      } else if (clockMode_ != SimClockMode::kModel) {
        // A request queued at 1.5 s starts then if the bus was free at 1.2 s, and at once if the
        // bus was busy until 1.7 s. The pure model clock skips this, so its times do not depend on
        // the host's speed.
        clock_.now = std::max(clock_.now, queued.front().second);
      }
      reply.clear();
      ok = RunLocked(queued.front().first, reply);
      // The host has the answer no earlier than the hardware would give it.
      if (!PaceLocked(lock)) ok = false;
      // Called after a failure as well, so that a removal in this exchange is still reported
      // below.
      unplugged = EndLocked();
      end = clock_.now;
    }
    if (unplugged) Fire(kEventRemoved);
    // A failed request's partial reply is not passed to done.
    if (!ok) break;
    queued.pop_front();
    // The host's turn: while it takes the answer and queues the next request, the one queued
    // already keeps the bus busy. Outside the model clock alone the time the turn takes
    // counts: it starts when the answer is there and the host is done with the turn before.
    const auto turn = std::chrono::steady_clock::now();
    if (!done(reply)) more = false;
    queue();
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - turn;
    // With an answer at 2.0 s, the last turn ended at 2.3 s and a turn of 0.1 s, the host is free
    // at 2.4 s.
    hostFree = std::max(end, hostFree) + host.count();
    // A full queue means this turn added the last entry; otherwise the last entry is an older one
    // and keeps its time.
    if (queued.size() == kQueuedExchanges) queued.back().second = hostFree;
  }
  return ok;
}

// This and the following Usb methods offer the steps of an exchange singly, each taking the lock
// for itself. A refused begin costs no time and counts no round trip.
bool SimAdapter::UsbBegin() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!Usable()) return false;
  BeginLocked();
  return true;
}

bool SimAdapter::UsbOut(const std::uint8_t* packet, std::size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!Usable()) return false;
  OutLocked(packet, n);
  // Asked again because the packet countdown may have unplugged the adapter in OutLocked.
  return Usable();
}

bool SimAdapter::UsbIn(std::vector<std::uint8_t>& packet) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty queue leaves clock and counters alone; a timeout is charged separately by
  // UsbTimedOut.
  if (!Usable() || pendingIn_.empty()) return false;
  packet = std::move(pendingIn_.front());
  pendingIn_.pop_front();
  ++counters_.packetsIn;
  counters_.bytesIn += packet.size();
  UsbTransactionLocked(packet.size());
  return true;
}

bool SimAdapter::UsbSettle() {
  std::lock_guard<std::mutex> lock(mu_);
  return SettleLocked() && Usable();
}

void SimAdapter::UsbTimedOut(unsigned timeoutMs) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_.now += timeoutMs / 1000.0;
}

bool SimAdapter::UsbPace() {
  std::unique_lock<std::mutex> lock(mu_);
  return PaceLocked(lock) && Usable();
}

void SimAdapter::UsbEnd() {
  bool unplugged;
  {
    std::lock_guard<std::mutex> lock(mu_);
    unplugged = EndLocked();
  }
  if (unplugged) Fire(kEventRemoved);
}

void SimAdapter::RunPacket(const std::uint8_t* p, std::size_t n,
                           std::vector<std::uint8_t>& reply) {
  // Reads the command without a length test, so a packet needs at least one byte. A command ends
  // with its packet, while bus speed, pin states and chip selection last into later ones.
  switch (p[0]) {
    case kCmdI2cStream:
      return RunI2c(p + 1, n - 1, reply);
    case kCmdUioStream:
      return RunUio(p + 1, n - 1, reply);
    case kCmdSpiStream:
      return RunSpi(p + 1, n - 1, reply);
    default:
      return;  // commands no chip model needs
  }
}

void SimAdapter::Delay(double seconds) {
  clock_.now += seconds;
  counters_.delaySeconds += seconds;
}

void SimAdapter::I2cClocks(unsigned clocks) {
  clock_.now += static_cast<double>(clocks) / kI2cSpeedHz[speed_];
}

bool SimAdapter::I2cWrite(std::uint8_t byte) {
  // Eight data bits and the acknowledge: at 100000 Hz the nine clocks would take 90 microseconds.
  I2cClocks(9);
  ++counters_.busBytes;
  bool ack = false;
  // The call stands left of the "or" so that each device sees the byte; the other way round, one
  // acknowledge would keep it from the rest.
  for (auto& device : i2c_) ack = device->Write(byte) || ack;
  return ack;
}

std::uint8_t SimAdapter::I2cRead(bool ack) {
  I2cClocks(9);
  ++counters_.busBytes;
  std::uint8_t value = 0xFF;
  // Any device can pull a line low, so the answers are ANDed: 0xF0 and 0x3C read as 0x30, and an
  // empty bus as 0xFF.
  for (auto& device : i2c_) value &= device->Read(ack);
  return value;
}

void SimAdapter::RunI2c(const std::uint8_t* p, std::size_t n,
                        std::vector<std::uint8_t>& reply) {
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t c = p[i++];
    if (c == kI2cEnd) return;
    if (c == kI2cStart || c == kI2cStop) {
      I2cClocks(1);
      for (auto& device : i2c_) c == kI2cStart ? device->Start() : device->Stop();
    } else if ((c & 0xF0) == kI2cDelayUs) {
      Delay((c & 0x0F) * 1e-6);
    } else if ((c & 0xF0) == kI2cDelayMs) {
      Delay((c & 0x0F) * 1e-3);
    } else if ((c & 0xF0) == kI2cSet) {
      speed_ = c & 3;
    } else if ((c & 0xC0) == kI2cOut) {
      const std::size_t count = c & 0x3F;
      // Count 0 sends one byte and reports its acknowledge in the reply; other counts send that
      // many without a report, stopping at the packet's end.
      if (count == 0) {
        if (i >= n) return;
        reply.push_back(I2cWrite(p[i++]) ? 0x00 : kI2cNack);
      } else {
        for (std::size_t k = 0; k < count && i < n; ++k) I2cWrite(p[i++]);
      }
    } else if ((c & 0xC0) == kI2cIn) {
      const std::size_t count = c & 0x3F;
      // Count 0 reads one byte without acknowledging it, which ends a read; other counts
      // acknowledge each byte.
      if (count == 0) {
        reply.push_back(I2cRead(false));
      } else {
        for (std::size_t k = 0; k < count; ++k) reply.push_back(I2cRead(true));
      }
    } else {
      return;  // unknown: the rest of the packet is not run
    }
  }
}

void SimAdapter::SetPins(std::uint8_t out, std::uint8_t dir) {
  pinsOut_ = out;
  pinsDir_ = dir;
  // Pin 0 is the chip select, active low, and counts only while driven as an output. The chip is
  // told of changes alone, so setting the same state again does not restart its command.
  const bool selected = (dir & 1) && !(out & 1);
  if (selected == selected_) return;
  selected_ = selected;
  if (spi_) selected ? spi_->Select() : spi_->Deselect();
}

void SimAdapter::RunUio(const std::uint8_t* p, std::size_t n,
                        std::vector<std::uint8_t>& reply) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    if (c == kUioEnd) return;
    Delay(kUioInstructionSeconds);
    // With only pin 0 driven, and driven low, the value is 0xC0 | 0x00 | 0x3E = 0xFE.
    if (c == kUioIn) {
      // Inputs read high (pull-ups, MISO idle); outputs read as driven.
      reply.push_back(static_cast<std::uint8_t>(0xC0 | (pinsOut_ & pinsDir_) | (~pinsDir_ & 0x3F)));
    } else if ((c & 0xC0) == kUioDir) {
      // Changing direction alone can select the chip, if pin 0 was already set low; hence both
      // kinds of instruction go through SetPins.
      SetPins(pinsOut_, c & 0x3F);
    } else if ((c & 0xC0) == kUioOut) {
      SetPins(c & 0x3F, pinsDir_);
    } else if ((c & 0xC0) == kUioDelayUs) {
      Delay((c & 0x3F) * 1e-6);
    } else {
      return;
    }
  }
}

void SimAdapter::RunSpi(const std::uint8_t* p, std::size_t n,
                        std::vector<std::uint8_t>& reply) {
  for (std::size_t i = 0; i < n; ++i) {
    clock_.now += 8 / kSpiBitRate;
    ++counters_.busBytes;
    // The stream carries bits in the opposite order to the chip's: 0xC0 in the packet reaches it
    // as 0x03, and its answer is turned back. Each byte sent gives one reply byte, 0xFF when no
    // chip is selected.
    const std::uint8_t miso =
        selected_ && spi_ ? spi_->Transfer(ReverseBits(p[i])) : std::uint8_t{0xFF};
    reply.push_back(ReverseBits(miso));
  }
}

}  // namespace fennark::sim
