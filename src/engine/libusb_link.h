#pragma once
// The real adapter (USB 1A86:5512) over libusb: kernel driver detached while it is claimed,
// OUT data streamed with the IN transfers kept queued, a timeout on every transfer, and a
// thread of its own that follows arrival and removal.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/usb_backend.h"

namespace fennark {

class LibusbLink : public Ch341Link {
 public:
  static constexpr std::uint16_t kVendorId = 0x1A86;
  static constexpr std::uint16_t kProductId = 0x5512;
  static constexpr unsigned char kEndpointOut = 0x02;
  static constexpr unsigned char kEndpointIn = 0x82;
  // IN transfers kept queued at once.
  static constexpr std::size_t kInFlight = 32;

  explicit LibusbLink(std::unique_ptr<usb::Backend> backend);
  ~LibusbLink() override;

  bool Open() override;
  void Close() override;
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override;
  bool ExchangeQueued(const NextRequest& next, const TakeReply& done) override;
  void Abort() override;
  void SetEventHandler(EventHandler handler) override;
  std::string Description() const override { return "USB adapter"; }
  LinkOpenFailure OpenFailure() const override;

 private:
  struct Run;

  // Keeps the cause of a failed open step; returns false.
  bool OpenFailed(const char* step, int error);
  bool EnsureInit();
  // Frees the runs given up on whose transfers have let go since.
  void ReapAbandoned();
  void OnHotplug(bool arrived, const void* device);
  void EventLoop();

  // Runs given up on while the backend still held their transfers (guarded by runMu_).
  // Declared before the backend, so that they outlive it: a late completion never finds its
  // run gone.
  std::vector<std::unique_ptr<Run>> abandoned_;
  std::unique_ptr<usb::Backend> backend_;
  std::mutex mu_;  // open state and init
  bool initTried_ = false;
  int initResult_ = 0;
  bool open_ = false;
  bool detached_ = false;

  mutable std::mutex failureMu_;
  LinkOpenFailure openFailure_;

  std::mutex runMu_;  // the running exchange, for Abort
  Run* run_ = nullptr;
  bool aborted_ = false;

  std::mutex eventMu_;
  EventHandler handler_;
  std::set<const void*> present_;
  bool enumerating_ = false;
  std::thread eventThread_;
  std::atomic<bool> stopEvents_{false};
};

}  // namespace fennark
