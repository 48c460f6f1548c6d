#include "engine/ch341_packets.h"

#include <algorithm>
#include <cmath>

namespace fennark::ch341 {

namespace {

constexpr std::size_t kMaxReply = 32;   // reply bytes of one command packet
constexpr std::size_t kMaxRun = 0x3F;   // count field of 80|n and C0|n
constexpr std::size_t kMaxRead = 32;    // bytes one C0|n receives at most

}  // namespace

// replies_.back() is read only once a packet is open, so the first command of an empty stream
// opens one.
void I2cStream::Need(std::size_t need, std::size_t reply) {
  const bool open = !out_.empty();
  const std::size_t used = out_.size() - packetStart_;
  // One byte stays free for END.
  if (open && used + need + 1 <= kPacketSize && replies_.back() + reply <= kMaxReply) return;
  if (open) {
    Put(kI2cEnd);
    // The next packet must begin on a 32-byte boundary of the transfer, so zeros fill the closed
    // one after END.
    out_.resize(packetStart_ + kPacketSize, 0);
  }
  packetStart_ = out_.size();
  Put(kCmdI2cStream);
  replies_.push_back(0);
}

void I2cStream::Start() {
  Need(1, 0);
  Put(kI2cStart);
  clocks_ += 1;
}

void I2cStream::Stop() {
  Need(1, 0);
  Put(kI2cStop);
  clocks_ += 1;
}

void I2cStream::Write(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    Need(2, 0);
    // Leaves one byte for the count command and one for END: a fresh packet has room for 29, so 40
    // bytes go as 29 and 11. Need(2, 0) leaves room for at least one, so each pass advances.
    const std::size_t room = kPacketSize - 1 - (out_.size() - packetStart_) - 1;
    const std::size_t k = std::min({n, room, kMaxRun});
    Put(static_cast<std::uint8_t>(kI2cOut | k));
    out_.insert(out_.end(), data, data + k);
    data += k;
    n -= k;
    clocks_ += 9 * k;
  }
}

void I2cStream::WriteChecked(std::uint8_t byte) {
  // Command and byte must share a packet; fifteen such pairs fill one, 1 + 30 + 1 = 32.
  Need(2, 1);
  Put(kI2cOut);
  Put(byte);
  replies_.back() += 1;
  replyTotal_ += 1;
  clocks_ += 9;
}

void I2cStream::Read(std::size_t n) {
  while (n > 0) {
    Need(1, 1);
    // With 3 status bytes already due in this packet, a read of 31 is split into 29 here and 2 in
    // the next.
    const std::size_t k = std::min({n, kMaxReply - replies_.back(), kMaxRead});
    Put(static_cast<std::uint8_t>(kI2cIn | k));
    replies_.back() = static_cast<std::uint16_t>(replies_.back() + k);
    replyTotal_ += k;
    n -= k;
    clocks_ += 9 * k;
  }
}

void I2cStream::ReadLast() {
  Need(1, 1);
  Put(kI2cIn);
  replies_.back() += 1;
  replyTotal_ += 1;
  clocks_ += 9;
}

void I2cStream::DelayMs(unsigned ms) {
  while (ms > 0) {
    // The count has four bits, so 20 ms goes as 15 and 5.
    const unsigned k = std::min(ms, 15u);
    Need(1, 0);
    Put(static_cast<std::uint8_t>(kI2cDelayMs | k));
    ms -= k;
    delayUs_ += 1000ull * k;
  }
}

void I2cStream::SetSpeed(std::uint8_t speedBits) {
  Need(1, 0);
  Put(static_cast<std::uint8_t>(kI2cSet | (speedBits & 3)));
}

Ch341Request I2cStream::Finish(unsigned speedIndex) const {
  Ch341Request request;
  std::vector<std::uint8_t> out = out_;
  // END fits because Need kept a byte free; it goes on the copy, so more commands may still be
  // queued.
  if (!out.empty()) out.push_back(kI2cEnd);
  request.out.push_back(std::move(out));
  for (std::uint16_t r : replies_) {
    // A packet that answers nothing must get no IN transfer, which would wait in vain.
    if (r) request.in.push_back(r);
  }
  const double seconds =
      static_cast<double>(clocks_) / kI2cSpeedHz[speedIndex & 3] + delayUs_ * 1e-6;
  request.timeoutMs = TimeoutFor(seconds);
  return request;
}

namespace {

constexpr unsigned kMaxUioDelay = 0x3F;  // microseconds of one C0|n
constexpr std::size_t kUioPerPacket = kPacketSize - 2;  // AB, the instructions, END

// Release, then a wait of at least waitUs in delays of up to 63 µs. The wait is what passes in
// all: each delay instruction takes an instruction's time besides its microseconds, and a wait
// that fills a packet waits for the next one to come over the bus.
std::vector<std::uint8_t> ReleaseAndWait(unsigned waitUs) {
  std::vector<std::uint8_t> uio = {kUioOut | kUioIdle};
  for (double left = waitUs * 1e-6; left > 0;) {
    const double cost = kUioInstructionSeconds +
                        (uio.size() % kUioPerPacket == 0 ? UsbTransactionSeconds(kPacketSize) : 0.0);
    const double us = std::ceil((left - cost) * 1e6 - 1e-6);
    const unsigned n = static_cast<unsigned>(std::clamp(us, 1.0, static_cast<double>(kMaxUioDelay)));
    uio.push_back(static_cast<std::uint8_t>(kUioDelayUs | n));
    left -= n * 1e-6 + cost;
  }
  return uio;
}

// UIO instructions as packets of AB, up to 30 instructions and END; every packet but a short
// last one is padded to full size. Returns the modelled seconds they take.
double AppendUio(const std::vector<std::uint8_t>& uio, bool padLast, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kPerPacket = kUioPerPacket;
  double seconds = 0;
  for (std::size_t i = 0; i < uio.size(); i += kPerPacket) {
    const std::size_t start = out.size();
    const std::size_t n = std::min(kPerPacket, uio.size() - i);
    out.push_back(kCmdUioStream);
    for (std::size_t k = i; k < i + n; ++k) {
      out.push_back(uio[k]);
      seconds += kUioInstructionSeconds;
      if ((uio[k] & 0xC0) == kUioDelayUs) seconds += (uio[k] & kMaxUioDelay) * 1e-6;
    }
    out.push_back(kUioEnd);
    if (padLast || i + n < uio.size()) out.resize(start + kPacketSize, 0);
  }
  return seconds;
}

}  // namespace

std::vector<std::uint8_t> SpiSelectPacket(unsigned cs) {
  std::vector<std::uint8_t> packet;
  AppendSpiSelect(cs, 0, packet);
  return packet;
}

std::vector<std::uint8_t> SpiReleasePacket() {
  std::vector<std::uint8_t> packet;
  AppendSpiRelease(0, packet);
  return packet;
}

double AppendSpiSelect(unsigned cs, unsigned waitUs, std::vector<std::uint8_t>& out) {
  const std::uint8_t asserted = static_cast<std::uint8_t>(kUioIdle & ~(1u << cs));
  // Each UIO instruction takes about 750 ns: three releases keep CS# high long enough
  // between two cycles.
  std::vector<std::uint8_t> uio = ReleaseAndWait(waitUs);
  uio.insert(uio.end(),
             {kUioOut | kUioIdle, kUioOut | kUioIdle, static_cast<std::uint8_t>(kUioOut | asserted)});
  return AppendUio(uio, true, out);
}

double AppendSpiRelease(unsigned waitUs, std::vector<std::uint8_t>& out) {
  return AppendUio(ReleaseAndWait(waitUs), false, out);
}

void AppendSpiPackets(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out,
                      std::vector<std::uint16_t>& in) {
  while (n > 0) {
    // 40 bytes make packets of 32 and 10, with IN transfers of 31 and 9.
    const std::size_t k = std::min<std::size_t>(n, kPacketSize - 1);
    out.push_back(kCmdSpiStream);
    out.insert(out.end(), data, data + k);
    in.push_back(static_cast<std::uint16_t>(k));
    data += k;
    n -= k;
  }
}

unsigned TimeoutFor(double busSeconds) {
  // One second plus four times the bus time: 0.1 s gives 1400 ms.
  return 1000u + static_cast<unsigned>(busSeconds * 4000.0);
}

}  // namespace fennark::ch341
