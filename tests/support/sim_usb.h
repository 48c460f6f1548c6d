#pragma once
// The simulated adapter in libusb's place: the libusb link's own transfer handling runs against
// the device's packets, one at a time, with the device's small reply buffer. An IN transfer
// takes each reply packet as soon as the device has it; replies that find no IN queued wait in
// the device, and too many crash it, as on the hardware.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sim/sim_adapter.h"
#include "engine/usb_backend.h"

namespace fennark::testing {

class SimUsb : public usb::Backend {
 public:
  explicit SimUsb(std::unique_ptr<sim::SimAdapter> adapter) : adapter_(std::move(adapter)) {}

  sim::SimAdapter& Sim() { return *adapter_; }

  int Init() override { return 0; }
  bool HasHotplug() override { return false; }
  int OpenDevice(std::uint16_t vid, std::uint16_t pid) override;
  void CloseDevice() override { adapter_->Close(); }
  int KernelDriverActive(int) override { return 0; }
  int DetachKernelDriver(int) override { return 0; }
  int AttachKernelDriver(int) override { return 0; }
  int ClaimInterface(int) override { return 0; }
  int ReleaseInterface(int) override { return 0; }
  int Submit(usb::Transfer& transfer) override;
  int Cancel(usb::Transfer& transfer) override;
  // Moves the device on by one OUT packet (or serves and times out what waits) per round and
  // runs the callbacks of what completed before the next packet, as the bus would; returns
  // after the first round that completed anything, or when nothing is left to move.
  int HandleEvents(int timeoutMs, int* completed) override;
  void Interrupt() override {}
  int RegisterHotplug(std::uint16_t, std::uint16_t, HotplugFn) override;
  void DeregisterHotplug() override {}

 private:
  using Done = std::vector<std::pair<usb::Transfer*, int>>;
  // With mu_ held.
  void ServeIns(Done& done);
  void FailAll(Done& done, int status);
  bool Round(Done& done);

  std::unique_ptr<sim::SimAdapter> adapter_;
  std::mutex mu_;
  std::deque<usb::Transfer*> ins_;
  std::deque<usb::Transfer*> outs_;
  std::vector<usb::Transfer*> cancelled_;
  bool waiting_ = false;  // the host waits for the device: one exchange
};

}  // namespace fennark::testing
