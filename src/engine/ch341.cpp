#include "engine/ch341.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "engine/ch341_packets.h"

namespace fennark {

using namespace ch341;

namespace {

constexpr std::size_t kEepromBytesPerExchange = 4096;
// Acknowledge polls before a chip that does not answer counts as absent (each poll is one
// round trip, about 1 ms).
constexpr int kReadyPolls = 50;
// A page whose device byte is refused right after a successful poll is tried this often.
constexpr int kPageTries = 3;
constexpr std::size_t kMaxReadTotal = 0x10000;
// The whole-chip calls address the chip with all its address pins low.
constexpr std::uint8_t kEepromBase = 0xA0;

// The form of a type when address and length lie inside the chip.
const EepromForm* EepromRange(std::uint32_t type, std::uint32_t address, std::uint32_t length) {
  const EepromForm* form = EepromFormOf(type);
  if (!form || length == 0 || address >= form->size || length > form->size - address) {
    return nullptr;
  }
  return form;
}

}  // namespace

std::size_t SpiBatch::Cycle(const std::uint8_t* data, std::size_t n) {
  cycles_.push_back({data_.size(), n, waitUs_});
  waitUs_ = 0;
  data_.insert(data_.end(), data, data + n);
  return cycles_.size() - 1;
}

void SpiBatch::Wait(double seconds) {
  if (seconds > 0) waitUs_ += static_cast<unsigned>(std::ceil(seconds * 1e6));
}

void SpiBatch::Clear() {
  data_.clear();
  cycles_.clear();
  waitUs_ = 0;
}

Ch341::Ch341(std::unique_ptr<Ch341Link> link) : link_(std::move(link)) {}

Ch341::~Ch341() {
  link_->SetEventHandler(nullptr);
  {
    std::lock_guard<std::mutex> lock(notifyMu_);
    stopNotifier_ = true;
  }
  notifyCv_.notify_all();
  if (notifier_.joinable()) notifier_.join();
  std::lock_guard<std::mutex> lock(mu_);
  if (open_) link_->Close();
}

bool Ch341::Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
  if (!open_) return false;
  reply.clear();
  return link_->Exchange(request, reply);
}

bool Ch341::ExchangeExact(const Ch341Request& request, std::vector<std::uint8_t>& reply,
                          std::size_t expected) {
  return Exchange(request, reply) && reply.size() == expected;
}

std::int32_t Ch341::CH341OpenDevice(std::uint32_t index) {
  if (index != 0) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  if (open_) return kHandle;
  openFailure_ = {};
  if (!link_->Open()) {
    openFailure_ = link_->OpenFailure();
    return -1;
  }
  // I2C at 100 kHz; D0-D5 driven with every chip select released.
  std::vector<std::uint8_t> out = {kCmdI2cStream, kI2cSet | 1, kI2cEnd};
  out.resize(kPacketSize, 0);
  out.insert(out.end(), {kCmdUioStream, kUioOut | kUioIdle, kUioDir | kUioOutputs, kUioEnd});
  Ch341Request request;
  request.out.push_back(std::move(out));
  std::vector<std::uint8_t> reply;
  if (!link_->Exchange(request, reply)) {
    link_->Close();
    openFailure_ = {LinkOpenFailure::Cause::NoAnswer, "set-up exchange", "no answer"};
    return -1;
  }
  open_ = true;
  mode_ = 1;
  return kHandle;
}

LinkOpenFailure Ch341::LastOpenFailure() {
  std::lock_guard<std::mutex> lock(mu_);
  return openFailure_;
}

void Ch341::CH341CloseDevice(std::uint32_t index) {
  if (index != 0) return;
  link_->Abort();
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return;
  link_->Close();
  open_ = false;
}

bool Ch341::CH341SetStream(std::uint32_t index, std::uint8_t mode) {
  if (index != 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  // The bit order lives on the host; the adapter holds only the speed bits, which it keeps
  // while it stays open. Sending the speed it already has would cost a USB round trip and
  // change nothing (the SPI layer sets the mode before every status poll).
  if ((mode & 3) != Speed()) {
    I2cStream s;
    s.SetSpeed(mode & 3);
    std::vector<std::uint8_t> reply;
    if (!Exchange(s.Finish(mode & 3), reply)) return false;
  }
  // Bit 2 (dual I/O SPI) has no use here: only the speed and the bit order are kept.
  mode_ = static_cast<std::uint8_t>(mode & (kSpiMsbFirst | 3));
  return true;
}

bool Ch341::CH341StreamSPI4(std::uint32_t index, std::uint32_t chipSelect,
                            std::uint32_t length, std::uint8_t* buffer) {
  if (index != 0 || length == 0 || !buffer) return false;
  const bool select = (chipSelect & 0x80) != 0;
  const unsigned line = chipSelect & 0x7F;
  if (select && line > 2) return false;
  std::lock_guard<std::mutex> lock(mu_);
  const bool msbFirst = (mode_ & kSpiMsbFirst) != 0;
  std::vector<std::uint8_t> data(buffer, buffer + length);
  if (msbFirst) {
    for (std::uint8_t& b : data) b = ReverseBits(b);
  }
  std::vector<std::uint8_t> reply;
  for (std::size_t offset = 0; offset < length;) {
    const std::size_t n = std::min<std::size_t>(length - offset, kSpiBytesPerExchange);
    Ch341Request request;
    if (select && offset == 0) request.out.push_back(SpiSelectPacket(line));
    std::vector<std::uint8_t> out;
    AppendSpiPackets(data.data() + offset, n, out, request.in);
    request.out.push_back(std::move(out));
    // The release goes in a transfer of its own: a short A8 packet must end its transfer.
    if (select && offset + n == length) request.out.push_back(SpiReleasePacket());
    request.timeoutMs = TimeoutFor(n * 8 / kSpiBitRate);
    if (!ExchangeExact(request, reply, n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      buffer[offset + i] = msbFirst ? ReverseBits(reply[i]) : reply[i];
    }
    offset += n;
  }
  return true;
}

bool Ch341::SpiBatchRequest(unsigned line, const SpiBatch& batch, Ch341Request& request) const {
  if (batch.cycles_.empty() || batch.data_.size() > kMaxSpiBatchBytes) return false;
  const bool msbFirst = (mode_ & kSpiMsbFirst) != 0;
  std::vector<std::uint8_t> data = batch.data_;
  if (msbFirst) {
    for (std::uint8_t& b : data) b = ReverseBits(b);
  }
  // Each cycle: the UIO packets that end the cycle before (the chip starts a program there),
  // wait and select, as a short transfer, then its SPI packets, whose last is short unless the
  // cycle's length is a multiple of 31 and so ends that transfer.
  request = {};
  double seconds = data.size() * 8 / kSpiBitRate;
  for (const SpiBatch::Entry& cycle : batch.cycles_) {
    std::vector<std::uint8_t> select;
    seconds += AppendSpiSelect(line, cycle.waitUs, select);
    request.out.push_back(std::move(select));
    std::vector<std::uint8_t> out;
    AppendSpiPackets(data.data() + cycle.offset, cycle.length, out, request.in);
    request.out.push_back(std::move(out));
  }
  std::vector<std::uint8_t> release;
  seconds += AppendSpiRelease(batch.waitUs_, release);
  request.out.push_back(std::move(release));
  request.timeoutMs = TimeoutFor(seconds);
  return true;
}

bool Ch341::TakeSpiReply(SpiBatch& batch, const std::vector<std::uint8_t>& reply) const {
  if (reply.size() != batch.data_.size()) return false;
  const bool msbFirst = (mode_ & kSpiMsbFirst) != 0;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    batch.data_[i] = msbFirst ? ReverseBits(reply[i]) : reply[i];
  }
  return true;
}

bool Ch341::StreamSpiBatch(std::uint32_t index, std::uint32_t chipSelect, SpiBatch& batch) {
  const unsigned line = chipSelect & 0x7F;
  if (index != 0 || !(chipSelect & 0x80) || line > 2) return false;
  std::lock_guard<std::mutex> lock(mu_);
  Ch341Request request;
  if (!SpiBatchRequest(line, batch, request)) return false;
  std::vector<std::uint8_t> reply;
  return Exchange(request, reply) && TakeSpiReply(batch, reply);
}

bool Ch341::StreamSpiBatches(std::uint32_t index, std::uint32_t chipSelect,
                             const std::function<bool(SpiBatch&)>& next,
                             const std::function<bool(SpiBatch&)>& done) {
  const unsigned line = chipSelect & 0x7F;
  if (index != 0 || !(chipSelect & 0x80) || line > 2 || !next || !done) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  std::deque<SpiBatch> queued;  // on the bus, oldest first
  bool refused = false;         // next gave a batch that cannot go: the ones before it still count
  bool broken = false;          // an answer did not fit its batch: nothing after it counts
  const bool streamed = link_->ExchangeQueued(
      [&](Ch341Request& request) {
        SpiBatch batch;
        if (refused || broken || !next(batch)) return false;
        if (!SpiBatchRequest(line, batch, request)) {
          refused = true;
          return false;
        }
        queued.push_back(std::move(batch));
        return true;
      },
      [&](std::vector<std::uint8_t>& reply) {
        SpiBatch batch = std::move(queued.front());
        queued.pop_front();
        if (broken) return false;
        if (!TakeSpiReply(batch, reply)) {
          broken = true;
          return false;
        }
        return done(batch);
      });
  return streamed && !refused && !broken;
}

bool Ch341::StreamI2cBatch(std::uint32_t index, const I2cStream& stream, std::vector<std::uint8_t>& reply) {
  reply.clear();
  if (index != 0 || stream.Empty()) return false;
  std::lock_guard<std::mutex> lock(mu_);
  return ExchangeExact(stream.Finish(Speed()), reply, stream.ReplyBytes());
}

bool Ch341::CH341WriteData(std::uint32_t index, const std::uint8_t* buffer,
                           std::uint32_t* length) {
  if (index != 0 || !buffer || !length || *length == 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  Ch341Request request;
  request.out.emplace_back(buffer, buffer + *length);
  // Raw commands may hold delays of up to 15 ms a byte.
  request.timeoutMs = TimeoutFor(*length * 0.016);
  std::vector<std::uint8_t> reply;
  if (!Exchange(request, reply)) {
    *length = 0;
    return false;
  }
  return true;
}

bool Ch341::CH341WriteRead(std::uint32_t index, std::uint32_t writeLength,
                           const std::uint8_t* writeBuffer, std::uint32_t readStep,
                           std::uint32_t readTimes, std::uint32_t* readLength,
                           std::uint8_t* readBuffer) {
  if (readLength) *readLength = 0;
  if (index != 0 || writeLength == 0 || !writeBuffer || !readLength || !readBuffer) return false;
  if (readStep == 0 || readTimes == 0 || readStep > 0xFFFF ||
      std::uint64_t{readStep} * readTimes > kMaxReadTotal) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  Ch341Request request;
  request.out.emplace_back(writeBuffer, writeBuffer + writeLength);
  request.in.assign(readTimes, static_cast<std::uint16_t>(readStep));
  request.timeoutMs = TimeoutFor(writeLength * 0.016);
  std::vector<std::uint8_t> reply;
  if (!Exchange(request, reply)) return false;
  const std::size_t n = std::min<std::size_t>(reply.size(), std::size_t{readStep} * readTimes);
  std::memcpy(readBuffer, reply.data(), n);
  *readLength = static_cast<std::uint32_t>(n);
  return true;
}

bool Ch341::CH341SetDelaymS(std::uint32_t index, std::uint32_t ms) {
  if (index != 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  if (ms == 0) return true;
  I2cStream s;
  s.DelayMs(ms);
  std::vector<std::uint8_t> reply;
  return Exchange(s.Finish(Speed()), reply);
}

bool Ch341::WaitEepromReady(std::uint8_t deviceByte) {
  I2cStream s;
  s.Start();
  s.WriteChecked(deviceByte);
  s.Stop();
  const Ch341Request poll = s.Finish(Speed());
  std::vector<std::uint8_t> reply;
  for (int i = 0; i < kReadyPolls; ++i) {
    if (!ExchangeExact(poll, reply, 1)) return false;
    if (!(reply[0] & kI2cNack)) return true;
  }
  return false;
}

bool Ch341::ReadEeprom(const EepromForm& form, std::uint32_t address, std::uint32_t length,
                       std::uint8_t* buffer, std::uint32_t* at) {
  *at = address;
  if (!WaitEepromReady(EepromDeviceByte(form, kEepromBase, address))) return false;
  // One address phase per block: no part needs to carry its read counter across a block.
  const std::uint32_t block = form.blockShift == 7 ? 256 : 4096;
  const std::uint32_t end = address + length;
  std::vector<std::uint8_t> reply;
  std::uint32_t a = address;
  while (a < end) {
    I2cStream s;
    const std::uint32_t first = a;
    *at = first;
    while (a < end && s.ReplyBytes() < kEepromBytesPerExchange) {
      const std::uint32_t stop = std::min(end, (a / block + 1) * block);
      std::uint8_t phase[3];
      const std::size_t n = EepromAddressPhase(form, kEepromBase, a, phase);
      s.Start();
      s.Write(phase, n);
      s.Start();
      s.Write({EepromReadByte(form, kEepromBase, a)});
      if (stop - a > 1) s.Read(stop - a - 1);
      s.ReadLast();
      s.Stop();
      a = stop;
    }
    if (!ExchangeExact(s.Finish(Speed()), reply, a - first)) return false;
    std::memcpy(buffer + (first - address), reply.data(), reply.size());
  }
  return true;
}

bool Ch341::WriteEeprom(const EepromForm& form, std::uint32_t address, std::uint32_t length,
                        const std::uint8_t* buffer, std::uint32_t* at) {
  const std::uint32_t end = address + length;
  std::vector<std::uint8_t> reply;
  std::uint32_t a = address;
  int tries = 0;
  while (a < end) {
    // Pages go out back to back, each followed by the write-cycle wait; the device byte of
    // every page comes back checked, so a page the chip refused (still busy) is sent again.
    I2cStream s;
    std::vector<std::uint32_t> starts;
    std::uint32_t p = a;
    *at = a;
    std::size_t sent = 0;
    while (p < end && sent < kEepromBytesPerExchange) {
      const std::uint32_t stop = std::min(end, (p / form.writePage + 1) * form.writePage);
      starts.push_back(p);
      std::uint8_t phase[3];
      const std::size_t n = EepromAddressPhase(form, kEepromBase, p, phase);
      // The device byte goes alone, its acknowledge checked; the word address leads the data.
      std::vector<std::uint8_t> bytes(phase + 1, phase + n);
      bytes.insert(bytes.end(), buffer + (p - address), buffer + (stop - address));
      s.Start();
      s.WriteChecked(phase[0]);
      s.Write(bytes.data(), bytes.size());
      s.Stop();
      s.DelayMs(kWriteCycleMs);
      sent += stop - p;
      p = stop;
    }
    if (!ExchangeExact(s.Finish(Speed()), reply, starts.size())) return false;
    std::size_t refused = 0;
    while (refused < starts.size() && !(reply[refused] & kI2cNack)) ++refused;
    if (refused == starts.size()) {
      a = p;
      tries = 0;
      continue;
    }
    // Refused at the first page again and again: the chip does not take writes.
    tries = refused == 0 ? tries + 1 : 1;
    a = starts[refused];
    *at = a;
    if (tries >= kPageTries) return false;
    if (!WaitEepromReady(EepromDeviceByte(form, kEepromBase, a))) return false;
  }
  // Return with the last write cycle over, whatever the part's cycle time.
  return WaitEepromReady(EepromDeviceByte(form, kEepromBase, address));
}

bool Ch341::CH341ReadEEPROM(std::uint32_t index, std::uint32_t eepromType,
                            std::uint32_t address, std::uint32_t length, std::uint8_t* buffer,
                            std::int64_t* failedAt) {
  if (failedAt) *failedAt = -1;
  const EepromForm* form = EepromRange(eepromType, address, length);
  if (index != 0 || !form || !buffer) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  std::uint32_t at = address;
  if (ReadEeprom(*form, address, length, buffer, &at)) return true;
  if (failedAt) *failedAt = at;
  return false;
}

bool Ch341::CH341WriteEEPROM(std::uint32_t index, std::uint32_t eepromType,
                             std::uint32_t address, std::uint32_t length,
                             const std::uint8_t* buffer, std::int64_t* failedAt) {
  if (failedAt) *failedAt = -1;
  const EepromForm* form = EepromRange(eepromType, address, length);
  if (index != 0 || !form || !buffer) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  std::uint32_t at = address;
  if (WriteEeprom(*form, address, length, buffer, &at)) return true;
  if (failedAt) *failedAt = at;
  return false;
}

bool Ch341::CH341SetDeviceNotify(std::uint32_t index, const char* deviceId,
                                 NotifyRoutine routine) {
  if (index != 0 || deviceId) return false;
  const bool on = static_cast<bool>(routine);
  {
    std::lock_guard<std::mutex> lock(notifyMu_);
    routine_ = std::move(routine);
    if (on && !notifier_.joinable()) notifier_ = std::thread([this] { NotifierLoop(); });
  }
  if (on) {
    link_->SetEventHandler([this](std::uint32_t event) { OnLinkEvent(event); });
  } else {
    link_->SetEventHandler(nullptr);
  }
  return true;
}

void Ch341::OnLinkEvent(std::uint32_t event) {
  {
    std::lock_guard<std::mutex> lock(notifyMu_);
    if (!routine_) return;
    events_.push_back(event);
  }
  notifyCv_.notify_all();
}

void Ch341::NotifierLoop() {
  std::unique_lock<std::mutex> lock(notifyMu_);
  for (;;) {
    notifyCv_.wait(lock, [this] { return stopNotifier_ || !events_.empty(); });
    if (stopNotifier_) return;
    const std::uint32_t event = events_.front();
    events_.pop_front();
    NotifyRoutine routine = routine_;
    lock.unlock();
    if (routine) routine(event);
    lock.lock();
  }
}

void Ch341::CH341ResetDevice(std::uint32_t index) {
  if (index != 0) return;
  CH341SetDeviceNotify(0, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return;
  Ch341Request request;
  request.out.push_back({kCmdUioStream, kUioOut | kUioIdle, kUioDir, kUioEnd});
  std::vector<std::uint8_t> reply;
  link_->Exchange(request, reply);
  link_->Close();
  open_ = false;
}

}  // namespace fennark
