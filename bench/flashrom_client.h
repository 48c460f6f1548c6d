#pragma once
// The simplest client's traffic, flashrom's, replayed on the simulated adapter: every SPI
// command is an exchange of its own, one OUT transfer of a 32-byte chip-select slot (release,
// two more releases as a pause, select) and the command's bytes in A8 packets, with the IN
// transfers queued while it streams; the chip select stays low until the next command's slot.
// Reads go 4 KiB a command. A write programs each page: write enable, page program, and status
// reads until the chip is ready, each its own exchange.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/ch341_packets.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_spi_parts.h"

namespace fennark::bench {

class FlashromClient {
 public:
  static constexpr std::uint32_t kReadChunk = 4096;
  static constexpr std::uint32_t kPage = 256;

  // A client on the part that holds `content`, its pins set up as flashrom sets them at start.
  FlashromClient(const sim::SpiChipDescription& part, std::vector<std::uint8_t> content)
      : expected(std::move(content)) {
    auto made = sim::MakeSimSpiChip(part, sim.Clock());
    made->Memory() = expected;
    chip = &sim.SetSpi(std::move(made));
    sim.Open();
    // I2C stream at 100 kHz, then the pins driven: all high, D0-D5 outputs.
    Ch341Request start;
    start.out = {{ch341::kCmdI2cStream, ch341::kI2cSet | 1, ch341::kI2cEnd},
                 {ch341::kCmdUioStream, ch341::kUioOut | ch341::kUioIdle, ch341::kUioDir | ch341::kUioOutputs,
                  ch341::kUioEnd}};
    std::vector<std::uint8_t> none;
    sim.Exchange(start, none);
    sim.ResetCounters();
  }

  // One command: what it sends, then `readBytes` bytes read; those come back in `in`.
  bool Command(const std::vector<std::uint8_t>& send, std::size_t readBytes, std::vector<std::uint8_t>* in = nullptr) {
    std::vector<std::uint8_t> bytes(send.size() + readBytes, 0xFF);
    std::copy(send.begin(), send.end(), bytes.begin());
    for (std::uint8_t& b : bytes) b = ch341::ReverseBits(b);
    Ch341Request request;
    std::vector<std::uint8_t> out = CsSlot();
    ch341::AppendSpiPackets(bytes.data(), bytes.size(), out, request.in);
    request.out = {out};
    std::vector<std::uint8_t> reply;
    if (!sim.Exchange(request, reply) || reply.size() != bytes.size()) return false;
    if (in) {
      in->clear();
      for (std::size_t i = send.size(); i < reply.size(); ++i) in->push_back(ch341::ReverseBits(reply[i]));
    }
    return true;
  }

  // The whole chip, compared with what it holds.
  bool Read() {
    std::vector<std::uint8_t> data;
    for (std::uint32_t a = 0; a < expected.size(); a += kReadChunk) {
      if (!Command({0x03, std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)}, kReadChunk, &data) ||
          !std::equal(data.begin(), data.end(), expected.begin() + a)) {
        return false;
      }
    }
    return true;
  }

  // Every page of the (erased) chip with `data`, which it then holds.
  bool Program(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> program(4 + kPage);
    std::vector<std::uint8_t> status;
    for (std::uint32_t a = 0; a < data.size(); a += kPage) {
      program = {0x02, std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
      program.insert(program.end(), data.begin() + a, data.begin() + a + kPage);
      if (!Command({0x06}, 0) || !Command(program, 0)) return false;
      do {
        if (!Command({0x05}, 1, &status)) return false;
      } while (status[0] & 0x01);
    }
    return chip->Memory() == data;
  }

  std::vector<std::uint8_t> expected;
  sim::SimAdapter sim;
  sim::SpiDevice* chip;

 private:
  // The chip-select slot that leads each command.
  static std::vector<std::uint8_t> CsSlot() {
    using namespace ch341;
    std::vector<std::uint8_t> slot = {kCmdUioStream, kUioOut | 0x37, kUioOut | 0x37, kUioOut | 0x37,
                                      kUioOut | 0x36, kUioEnd};
    slot.resize(kPacketSize, 0);
    return slot;
  }
};

}  // namespace fennark::bench
