#pragma once
// Byte-level driving of simulated SPI chips, as the adapter does it: one chip-select cycle per
// call, every byte exchanged in place.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sim/sim_spi_parts.h"

namespace fennark::sim::test {

using Bytes = std::vector<std::uint8_t>;

// Sends the frame in one cycle and returns it with every byte replaced by the one received.
inline Bytes Cycle(SpiDevice& chip, Bytes frame) {
  chip.Select();
  for (std::uint8_t& byte : frame) byte = chip.Transfer(byte);
  chip.Deselect();
  return frame;
}

// opcode, the address's low addressBytes bytes (most significant first), then the tail.
inline Bytes Addressed(std::uint8_t opcode, std::uint32_t address, int addressBytes,
                       const Bytes& tail = {}) {
  Bytes frame{opcode};
  for (int i = addressBytes - 1; i >= 0; --i) {
    frame.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  frame.insert(frame.end(), tail.begin(), tail.end());
  return frame;
}

// The n bytes that follow the first `skip` bytes of an answer.
inline Bytes Answer(const Bytes& received, std::size_t skip) {
  return Bytes(received.begin() + static_cast<std::ptrdiff_t>(skip), received.end());
}

// Reads n bytes with opcode (03, 0B, 13 ...) at address, skipping dummyBytes.
inline Bytes ReadData(SpiDevice& chip, std::uint8_t opcode, std::uint32_t address,
                      int addressBytes, std::size_t n, std::size_t dummyBytes = 0) {
  const Bytes sent = Addressed(opcode, address, addressBytes, Bytes(dummyBytes + n, 0xFF));
  return Answer(Cycle(chip, sent), sent.size() - n);
}

// n bytes of the array from address on, rolling over at its end.
inline Bytes Slice(const std::vector<std::uint8_t>& memory, std::uint32_t address, std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(memory[(address + i) % memory.size()]);
  return out;
}

inline std::uint8_t ReadRegister(SpiDevice& chip, std::uint8_t opcode) {
  return Cycle(chip, {opcode, 0xFF})[1];
}

inline void WriteEnable(SpiDevice& chip) { Cycle(chip, {0x06}); }

// A chip from the built-in list with its own model clock.
struct NamedChip {
  explicit NamedChip(const std::string& name, double busyScale = 1.0) {
    clock.busyScale = busyScale;
    const SpiChipDescription* description = FindSimSpiChip(name);
    if (description == nullptr) {
      ADD_FAILURE() << "no built-in part " << name;
      return;
    }
    chip = MakeSimSpiChip(*description, clock);
  }
  explicit NamedChip(const SpiChipDescription& description) {
    chip = MakeSimSpiChip(description, clock);
  }
  NamedChip(NamedChip&&) = delete;  // the chip keeps a reference to the clock
  SimSpiChip& operator*() { return *chip; }
  SimSpiChip* operator->() { return chip.get(); }

  SimClock clock;
  std::unique_ptr<SimSpiChip> chip;
};

}  // namespace fennark::sim::test
