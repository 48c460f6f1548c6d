#pragma once
// The CH341's USB command packets: I2C stream (AA ...), SPI stream (A8 ...), UIO stream (AB ...).
// Each 32-byte USB packet is one command packet whose first byte is the stream command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ch341_link.h"

namespace fennark::ch341 {

constexpr std::size_t kPacketSize = 32;

constexpr std::uint8_t kCmdSpiStream = 0xA8;
constexpr std::uint8_t kCmdI2cStream = 0xAA;
constexpr std::uint8_t kCmdUioStream = 0xAB;

// I2C stream sub-commands.
constexpr std::uint8_t kI2cEnd = 0x00;
constexpr std::uint8_t kI2cDelayUs = 0x40;  // | microseconds (up to 15)
constexpr std::uint8_t kI2cDelayMs = 0x50;  // | milliseconds (up to 15)
constexpr std::uint8_t kI2cSet = 0x60;      // | speed bits
constexpr std::uint8_t kI2cStart = 0x74;
constexpr std::uint8_t kI2cStop = 0x75;
constexpr std::uint8_t kI2cOut = 0x80;  // | n: n bytes follow; bare: one byte, one status back
constexpr std::uint8_t kI2cIn = 0xC0;   // | n: n bytes acknowledged; bare: one byte, not
constexpr std::uint8_t kI2cNack = 0x80;  // status bit: not acknowledged

// UIO stream sub-commands. D0-D2 are the chip selects, D3 SCK, D5 MOSI, D7 MISO.
constexpr std::uint8_t kUioIn = 0x00;
constexpr std::uint8_t kUioDelayUs = 0xC0;
constexpr std::uint8_t kUioDir = 0x40;
constexpr std::uint8_t kUioOut = 0x80;
constexpr std::uint8_t kUioEnd = 0x20;
constexpr std::uint8_t kUioIdle = 0x37;     // every chip select high, SCK low, MOSI high
constexpr std::uint8_t kUioOutputs = 0x3F;  // D0-D5 driven

// Full-speed USB: a bulk transaction carries its data and about 13 bytes of protocol around
// them (token, data PID and CRC, handshake, gaps) at 12 Mbit/s. The adapter takes one packet,
// does its work, and only then the next, so these times add up with the bus work.
constexpr double kUsbBitRate = 12e6;
constexpr std::size_t kUsbOverheadBytes = 13;
constexpr double UsbTransactionSeconds(std::size_t payload) {
  return static_cast<double>(payload + kUsbOverheadBytes) * 8 / kUsbBitRate;
}

constexpr unsigned kI2cSpeedHz[4] = {20000, 100000, 400000, 750000};
constexpr double kSpiBitRate = 1.5e6;
// What one UIO instruction takes; the SPI timing the host measures rests on it.
constexpr double kUioInstructionSeconds = 750e-9;

namespace detail {
constexpr std::array<std::uint8_t, 256> ReversedBytes() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned bit = 0; bit < 8; ++bit) r |= ((b >> bit) & 1u) << (7 - bit);
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kReversedBytes = ReversedBytes();
}  // namespace detail

// Reverses the bit order of a byte: the CH341 shifts SPI data least significant bit first.
// A table, since every SPI byte passes here twice on the host.
inline std::uint8_t ReverseBits(std::uint8_t byte) { return detail::kReversedBytes[byte]; }

// Packs I2C commands into command packets, starting a packet where a command does not fit:
// every packet ends with END, holds at most 32 reply bytes, and a multi-byte write may be split
// across packets. It also sums the bus time, from which the exchange timeout follows.
class I2cStream {
 public:
  void Start();
  void Stop();
  // Sends bytes with no status back.
  void Write(const std::uint8_t* data, std::size_t n);
  void Write(std::initializer_list<std::uint8_t> bytes) { Write(bytes.begin(), bytes.size()); }
  // Sends one byte; its status byte comes back (kI2cNack set = not acknowledged).
  void WriteChecked(std::uint8_t byte);
  // Receives n bytes, acknowledging each.
  void Read(std::size_t n);
  // Receives one byte and does not acknowledge it (the last byte of a read).
  void ReadLast();
  void DelayMs(unsigned ms);
  void SetSpeed(std::uint8_t speedBits);

  std::size_t ReplyBytes() const { return replyTotal_; }
  bool Empty() const { return out_.empty(); }

  // The commands so far as one OUT transfer with one IN transfer per packet that answers.
  // speedIndex sets the bus time used for the timeout.
  Ch341Request Finish(unsigned speedIndex) const;

 private:
  // Makes room for need command bytes and reply more reply bytes in the current packet.
  void Need(std::size_t need, std::size_t reply);
  void Put(std::uint8_t byte) { out_.push_back(byte); }

  std::vector<std::uint8_t> out_;
  std::vector<std::uint16_t> replies_;  // per packet
  std::size_t packetStart_ = 0;
  std::size_t replyTotal_ = 0;
  std::uint64_t clocks_ = 0;
  std::uint64_t delayUs_ = 0;
};

// The first packet of a chip-select cycle on select line cs (0..2): release, a short pause,
// assert. Padded to a full packet.
std::vector<std::uint8_t> SpiSelectPacket(unsigned cs);
// A packet that releases every chip select.
std::vector<std::uint8_t> SpiReleasePacket();
// The UIO packets that begin a chip-select cycle on line cs after a wait: release, waitUs
// microseconds with every chip select high, a short pause, assert. Full packets, so that the
// cycle's SPI packets may follow in the same transfer. Returns the modelled seconds they take.
double AppendSpiSelect(unsigned cs, unsigned waitUs, std::vector<std::uint8_t>& out);
// The UIO packets that release every chip select and then wait waitUs microseconds; the last
// one is short and so ends its transfer. Returns the modelled seconds they take.
double AppendSpiRelease(unsigned waitUs, std::vector<std::uint8_t>& out);
// Appends A8 packets for the bytes (31 data bytes a packet, every packet full but the last)
// and one IN transfer per packet.
void AppendSpiPackets(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out,
                      std::vector<std::uint16_t>& in);

// Data bytes an SPI exchange carries at most: a 4 KiB read with its command header fits.
constexpr std::size_t kSpiBytesPerExchange = 136 * 31;

// Exchange timeout for a given modelled bus time: generous, never unbounded.
unsigned TimeoutFor(double busSeconds);

}  // namespace fennark::ch341
