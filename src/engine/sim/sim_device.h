#pragma once
// What a simulated chip sees of the simulated adapter: the model clock and one bus.
// The adapter decodes the CH341's USB command packets and drives these interfaces; the chips
// know nothing of USB.

#include <cstdint>
#include <vector>

namespace fennark::sim {

// How long a part is busy with an internal operation, in seconds: the datasheet's typical
// figure and its maximum (the same where a datasheet gives only the maximum).
struct BusyTime {
  double typical = 0.0;
  double maximum = 0.0;
};

// Model time in seconds, advanced by the adapter for every exchange (the simulated adapter's
// clock). Chips read it to tell whether they are still busy.
struct SimClock {
  double now = 0.0;
  // Busy times (write cycles, page programs, erases) are multiplied by this; tests may
  // shrink them, benchmarks keep 1.
  double busyScale = 1.0;
  // Slow chips: every busy time at its datasheet maximum instead of its typical figure.
  bool slowChips = false;
  double Busy(const BusyTime& time) const {
    return (slowChips ? time.maximum : time.typical) * busyScale;
  }
};

// A chip with content that may be loaded from and kept in an image file.
class SimMemory {
 public:
  virtual ~SimMemory() = default;
  virtual std::vector<std::uint8_t>& Memory() = 0;

  // The non-volatile register bits a real part keeps through power-off (status registers 1 to
  // 3, as far as the part has them); empty for parts without any. Setting them is a power-up
  // with those bits: the registers then read them.
  virtual std::vector<std::uint8_t> NonVolatileRegisters() const { return {}; }
  virtual void SetNonVolatileRegisters(const std::vector<std::uint8_t>& /*bits*/) {}

  // Commands the chip received and did not carry out (see each model for what counts).
  virtual std::uint64_t IgnoredCommands() const { return 0; }
};

// A device on the open-drain I2C bus. Every device sees every bus event; the bus ANDs what
// they drive (an acknowledge from any device is an acknowledge; read bytes are ANDed).
class I2cDevice : public SimMemory {
 public:
  virtual void Start() = 0;  // START or repeated START
  virtual void Stop() = 0;
  // A byte sent by the master; returns true when this device acknowledges it.
  virtual bool Write(std::uint8_t byte) = 0;
  // The master clocks a byte in; ack says whether the master acknowledges it afterwards.
  // A device that is not addressed for reading returns 0xFF (it releases SDA).
  virtual std::uint8_t Read(bool ack) = 0;
};

// A device on the SPI bus behind chip select 0 (mode 0, most significant bit first as the chip
// sees it: the adapter undoes the CH341's own bit order).
class SpiDevice : public SimMemory {
 public:
  virtual void Select() = 0;    // CS# goes low: a new command begins
  virtual void Deselect() = 0;  // CS# goes high: programs and erases start here
  // One byte each way at the same moment.
  virtual std::uint8_t Transfer(std::uint8_t mosi) = 0;
};

}  // namespace fennark::sim
