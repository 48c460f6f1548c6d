#pragma once
// The simulated adapter: decodes the CH341's command packets as its firmware does and drives
// simulated chips on an I2C bus and one SPI chip select. It keeps the model clock and counts
// what crosses the link, and it fails on demand (unplug, chips that do not answer).
//
// Costs on the model clock: 1 ms per exchange (the host waits for the device), SPI 8 bits a
// byte at 1.5 MHz, I2C 9 clocks a byte at the chosen speed and one clock each for START and
// STOP, plus the delays the stream asks for. Following real time, each exchange starts at
// max(clock, real time since start); keeping to real time, the real time between exchanges is
// added instead; neither, the costs alone move the clock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/sim_chips.h"
#include "engine/sim_device.h"

namespace fennark::sim {

struct SimCounters {
  std::uint64_t roundTrips = 0;
  std::uint64_t packetsOut = 0;
  std::uint64_t packetsIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t busBytes = 0;  // bytes clocked on the I2C or SPI bus
  double seconds = 0;          // the model clock
};

class SimAdapter : public Ch341Link {
 public:
  static constexpr double kRoundTrip = 0.001;

  SimAdapter();
  ~SimAdapter() override;

  // Chips. The adapter owns them; the references stay valid as long as it lives.
  I2cDevice& AddI2c(std::unique_ptr<I2cDevice> device);
  // The one device behind chip select 0 (replaces any earlier one); none: MISO floats high.
  SpiDevice& SetSpi(std::unique_ptr<SpiDevice> device);
  // Attaches whichever device the chip has; returns its memory.
  SimMemory* Attach(SimChip chip);

  // The memory is written to path (through the atomic save) when the link closes.
  void KeepImage(std::string path, SimMemory* memory);
  // False with "PATH: reason" in *error (when given) and in ImageSaveError().
  bool SaveImage(std::string* error = nullptr);
  // Why the last save of the image failed; "" after a save that worked.
  std::string ImageSaveError() const;

  void SetDescription(std::string text);

  SimClock& Clock() { return clock_; }
  SimCounters Counters();
  void ResetCounters();
  // Off: the clock advances by the modelled costs only (deterministic figures).
  void FollowRealTime(bool on);
  // On: the clock moves on by the modelled costs of each exchange and by the real time that
  // passed since the previous exchange ended, never backwards. What a chip is busy with then
  // passes in real time while the host waits between polls: a person at the window waits
  // seconds for an erase, as with a real chip, however much was read before.
  void KeepToRealTime(bool on);

  // Faults: the adapter goes away after that many more exchanges; later calls fail and the
  // removal event fires.
  void UnplugAfter(std::uint64_t exchanges);
  void Unplug();
  // Back again: the arrival event fires.
  void Plug();

  bool Open() override;
  LinkOpenFailure OpenFailure() const override;
  void Close() override;
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override;
  void Abort() override;
  void SetEventHandler(EventHandler handler) override;
  std::string Description() const override;
  double Seconds() const override;

 private:
  // What one command packet does; its reply bytes are appended to reply.
  void RunPacket(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunI2c(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunUio(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunSpi(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void SetPins(std::uint8_t out, std::uint8_t dir);
  bool I2cWrite(std::uint8_t byte);
  std::uint8_t I2cRead(bool ack);
  void I2cClocks(unsigned clocks);
  void Fire(std::uint32_t event);

  mutable std::mutex mu_;
  SimClock clock_;
  SimCounters counters_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool followRealTime_ = true;
  bool keepToRealTime_ = false;
  double lastRealEnd_ = 0;  // real time since start when the previous exchange ended

  std::vector<std::unique_ptr<I2cDevice>> i2c_;
  std::unique_ptr<SpiDevice> spi_;
  unsigned speed_ = 1;
  std::uint8_t pinsOut_ = 0x3F;
  std::uint8_t pinsDir_ = 0;
  bool selected_ = false;  // CS0 low
  std::deque<std::vector<std::uint8_t>> pendingIn_;  // reply packets not yet read

  bool plugged_ = true;
  bool open_ = false;
  bool openFailed_ = false;
  bool aborted_ = false;
  std::int64_t unplugAfter_ = -1;

  std::mutex eventMu_;
  EventHandler handler_;

  std::string imagePath_;
  std::string imageError_;
  SimMemory* imageMemory_ = nullptr;
  std::string description_ = "simulated adapter";
};

}  // namespace fennark::sim
