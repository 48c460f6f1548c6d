/*
 * Hands each bus call to the wrapped chip first and logs it afterwards, so a write's event can
 * carry the chip's acknowledge and a read's event the byte returned. One mutex guards the list, so
 * a test can copy or clear it while a worker drives the bus.
 */
#include "support/i2c_recorder.h"

#include <cstdio>

#include "engine/sim/sim_eeprom.h"

namespace fennark::testing {

std::string Hex(std::uint32_t byte) {
  char hex[4];
  // The mask keeps the text at two digits and within the buffer: 0x1A0 gives "A0".
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte & 0xFF));
  return hex;
}

RecordingI2c& AddRecordedEeprom(SimRig& rig, std::uint8_t type, std::uint32_t pageSize, std::uint8_t base) {
  auto chip = std::make_unique<sim::SimEeprom24>(rig.sim->Clock(), type, pageSize, base);
  auto recorder = std::make_unique<RecordingI2c>(std::move(chip), rig.sim->Clock());
  return static_cast<RecordingI2c&>(rig.sim->AddI2c(std::move(recorder)));
}

std::vector<std::string> Describe(const std::vector<I2cEvent>& events) {
  std::vector<std::string> out;
  for (const I2cEvent& e : events) {
    std::string text(1, e.kind);
    if (e.kind == 'W') text += " " + Hex(e.byte);
    if ((e.kind == 'W' || e.kind == 'R') && !e.ack) text += " nack";
    out.push_back(text);
  }
  return out;
}

void RecordingI2c::Add(I2cEvent event) {
  // The stamp is the model time after the chip has handled the call, not before it.
  event.at = clock_.now;
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(event);
}

void RecordingI2c::Start() {
  inner_->Start();
  Add({'S'});
}

void RecordingI2c::Stop() {
  inner_->Stop();
  Add({'P'});
}

bool RecordingI2c::Write(std::uint8_t byte) {
  const bool ack = inner_->Write(byte);
  Add({'W', byte, ack});
  return ack;
}

std::uint8_t RecordingI2c::Read(bool ack) {
  const std::uint8_t value = inner_->Read(ack);
  Add({'R', value, ack});
  return value;
}

std::vector<I2cEvent> RecordingI2c::Events() {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

void RecordingI2c::Forget() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
}

}  // namespace fennark::testing
