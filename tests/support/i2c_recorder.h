#pragma once
// An I2C device in front of a simulated EEPROM that records the bus as the chip saw it: START,
// STOP, each byte written with the chip's acknowledge and each byte read, with the model time.
// The worker paths are checked against it rather than against the USB packets that carried
// them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sim/sim_device.h"
#include "support/sim_rig.h"

namespace fennark::testing {

struct I2cEvent {
  char kind = 0;          // 'S' START, 'P' STOP, 'W' write, 'R' read
  std::uint8_t byte = 0;  // written or read
  bool ack = false;       // W: the chip acknowledged; R: the master acknowledged
  double at = 0;          // model seconds

  bool operator==(const I2cEvent& other) const {
    return kind == other.kind && byte == other.byte && ack == other.ack;
  }
};

// "S", "P", "W A0", "W A0 nack", "R", "R nack": the readable form of the events, the read
// bytes left out.
std::vector<std::string> Describe(const std::vector<I2cEvent>& events);

class RecordingI2c : public sim::I2cDevice {
 public:
  RecordingI2c(std::unique_ptr<sim::I2cDevice> inner, const sim::SimClock& clock)
      : inner_(std::move(inner)), clock_(clock) {}

  void Start() override;
  void Stop() override;
  bool Write(std::uint8_t byte) override;
  std::uint8_t Read(bool ack) override;
  std::vector<std::uint8_t>& Memory() override { return inner_->Memory(); }
  std::uint64_t IgnoredCommands() const override { return inner_->IgnoredCommands(); }

  sim::I2cDevice& Inner() { return *inner_; }
  std::vector<I2cEvent> Events();
  void Forget();

 private:
  void Add(I2cEvent event);

  std::unique_ptr<sim::I2cDevice> inner_;
  const sim::SimClock& clock_;
  std::mutex mu_;
  std::vector<I2cEvent> events_;
};

// An EEPROM of the type (page size 0: the form's) on the rig's bus, behind a recorder.
RecordingI2c& AddRecordedEeprom(SimRig& rig, std::uint8_t type, std::uint32_t pageSize = 0,
                                std::uint8_t base = 0xA0);

// Two upper-case hex digits.
std::string Hex(std::uint32_t byte);

}  // namespace fennark::testing
