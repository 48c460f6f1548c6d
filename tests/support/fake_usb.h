#pragma once
// A scripted stand-in for libusb under the libusb link, and the adapter answers it can give.

#include "engine/libusb_link.h"
#include "engine/usb_backend.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fennark::testing {

using Bytes = std::vector<std::uint8_t>;

// libusb as the link sees it, with a scripted adapter behind it. Transfers complete inside
// HandleEvents: OUT data reach the device, which queues reply packets for the INs; an IN that
// gets nothing times out after a few idle rounds, as the libusb timeout would end it.
class FakeUsb : public usb::Backend {
 public:
  enum class Out { Complete, Short, Error, Stall, TimedOut };

  // Configuration.
  int initResult = LIBUSB_SUCCESS;
  bool present = true;
  int kernelActive = 0;
  int openResult = LIBUSB_SUCCESS;  // when present
  int detachResult = LIBUSB_SUCCESS;
  int claimResult = LIBUSB_SUCCESS;
  bool hasHotplug = true;
  Out out = Out::Complete;
  int inStatus = LIBUSB_TRANSFER_COMPLETED;  // for every IN that gets data
  int idleRoundsBeforeTimeout = 3;           // < 0: never
  bool loseCancels = false;                  // a cancel is taken and never answered
  // The adapter: the reply packets an OUT transfer causes.
  std::function<std::vector<Bytes>(const Bytes&)> device = [](const Bytes&) {
    return std::vector<Bytes>{};
  };

  // What happened.
  std::vector<std::string> calls;
  std::vector<Bytes> outs;
  std::vector<int> insQueuedWhenOutSubmitted;
  std::vector<unsigned> outTimeouts;  // of each OUT transfer, as submitted
  int cancels = 0;
  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mu_);
    return pending_.size();
  }

  int Init() override { return Log("init"), initResult; }
  bool HasHotplug() override { return hasHotplug; }
  int OpenDevice(std::uint16_t vid, std::uint16_t pid) override {
    Log("open");
    EXPECT_EQ(vid, 0x1A86);
    EXPECT_EQ(pid, 0x5512);
    return present ? openResult : LIBUSB_ERROR_NO_DEVICE;
  }
  void CloseDevice() override { Log("close"); }
  int KernelDriverActive(int) override { return kernelActive; }
  int DetachKernelDriver(int) override { return Log("detach"), detachResult; }
  int AttachKernelDriver(int) override { return Log("attach"), LIBUSB_SUCCESS; }
  int ClaimInterface(int i) override { return Log("claim " + std::to_string(i)), claimResult; }
  int ReleaseInterface(int) override { return Log("release"), LIBUSB_SUCCESS; }

  int Submit(usb::Transfer& t) override {
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_GT(t.timeoutMs, 0u);
    if (t.endpoint == LibusbLink::kEndpointOut) {
      outTimeouts.push_back(t.timeoutMs);
      insQueuedWhenOutSubmitted.push_back(static_cast<int>(
          std::count_if(pending_.begin(), pending_.end(),
                        [](usb::Transfer* p) { return p->endpoint == LibusbLink::kEndpointIn; })));
    }
    pending_.push_back(&t);
    return LIBUSB_SUCCESS;
  }
  int Cancel(usb::Transfer& t) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++cancels;
    // As in libusb, a transfer that has completed (its callback may not have run yet) is no
    // longer there to cancel; its memory may carry the next one.
    if (std::find(pending_.begin(), pending_.end(), &t) == pending_.end()) return LIBUSB_ERROR_NOT_FOUND;
    if (!loseCancels) cancelled_.insert(&t);
    return LIBUSB_SUCCESS;
  }

  // While an exchange may be handling events.
  void SetIdleRoundsBeforeTimeout(int rounds) {
    std::lock_guard<std::mutex> lock(mu_);
    idleRoundsBeforeTimeout = rounds;
  }
  // The transfers still pending come back cancelled now, on this thread, however late.
  void CompletePendingAsCancelled() {
    std::vector<usb::Transfer*> late;
    {
      std::lock_guard<std::mutex> lock(mu_);
      late.swap(pending_);
      cancelled_.clear();
    }
    for (usb::Transfer* t : late) {
      t->actualLength = 0;
      t->status = LIBUSB_TRANSFER_CANCELLED;
      t->done(*t);
    }
  }

  int HandleEvents(int, int* completed) override {
    std::vector<std::pair<usb::Transfer*, int>> done;
    std::vector<std::pair<bool, const void*>> hotplug;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hotplug.swap(hotplugQueue_);
      // OUT transfers reach the device first; their replies feed the INs in order.
      for (usb::Transfer* t : std::vector<usb::Transfer*>(pending_)) {
        if (t->endpoint != LibusbLink::kEndpointOut) continue;
        int status = LIBUSB_TRANSFER_COMPLETED;
        t->actualLength = t->length;
        if (cancelled_.count(t)) {
          status = LIBUSB_TRANSFER_CANCELLED;
          t->actualLength = 0;
        } else if (out == Out::Short) {
          t->actualLength = t->length - 1;
        } else if (out != Out::Complete) {
          status = out == Out::Error ? LIBUSB_TRANSFER_ERROR
                   : out == Out::Stall ? LIBUSB_TRANSFER_STALL
                                       : LIBUSB_TRANSFER_TIMED_OUT;
          t->actualLength = 0;
        }
        if (status == LIBUSB_TRANSFER_COMPLETED) {
          const Bytes data(t->buffer, t->buffer + t->actualLength);
          outs.push_back(data);
          for (Bytes& packet : device(data)) replies_.push_back(std::move(packet));
        }
        Remove(t);
        done.emplace_back(t, status);
      }
      for (usb::Transfer* t : std::vector<usb::Transfer*>(pending_)) {
        if (cancelled_.count(t)) {
          t->actualLength = 0;
          Remove(t);
          done.emplace_back(t, LIBUSB_TRANSFER_CANCELLED);
          continue;
        }
        if (replies_.empty()) break;  // INs complete in order
        Bytes packet = std::move(replies_.front());
        replies_.pop_front();
        int status = inStatus;
        if (packet.size() > static_cast<std::size_t>(t->length)) {
          status = LIBUSB_TRANSFER_OVERFLOW;
          packet.resize(t->length);
        }
        std::copy(packet.begin(), packet.end(), t->buffer);
        t->actualLength = static_cast<int>(packet.size());
        Remove(t);
        done.emplace_back(t, status);
      }
      if (done.empty() && !pending_.empty() && idleRoundsBeforeTimeout >= 0 &&
          ++idle_ > idleRoundsBeforeTimeout) {
        usb::Transfer* t = pending_.front();
        t->actualLength = 0;
        Remove(t);
        done.emplace_back(t, LIBUSB_TRANSFER_TIMED_OUT);
      }
      if (!done.empty()) idle_ = 0;
    }
    for (auto [t, status] : done) {
      t->status = status;
      t->done(*t);
    }
    for (auto [arrived, device] : hotplug) hotplugFn_(arrived, device);
    if (done.empty() && hotplug.empty() && !(completed && *completed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return LIBUSB_SUCCESS;
  }

  void Interrupt() override {}

  int RegisterHotplug(std::uint16_t, std::uint16_t, HotplugFn fn) override {
    Log("hotplug");
    hotplugFn_ = std::move(fn);
    for (const void* device : presentDevices) hotplugFn_(true, device);
    return LIBUSB_SUCCESS;
  }
  void DeregisterHotplug() override {}

  // Delivered on the thread that handles events next.
  void Hotplug(bool arrived, const void* device) {
    std::lock_guard<std::mutex> lock(mu_);
    hotplugQueue_.emplace_back(arrived, device);
  }
  std::vector<const void*> presentDevices;

 private:
  void Log(std::string call) {
    std::lock_guard<std::mutex> lock(logMu_);
    calls.push_back(std::move(call));
  }
  void Remove(usb::Transfer* t) {
    pending_.erase(std::find(pending_.begin(), pending_.end(), t));
    cancelled_.erase(t);
  }

  std::mutex mu_;
  std::mutex logMu_;
  std::vector<usb::Transfer*> pending_;
  std::set<usb::Transfer*> cancelled_;
  std::deque<Bytes> replies_;
  std::vector<std::pair<bool, const void*>> hotplugQueue_;
  HotplugFn hotplugFn_;
  int idle_ = 0;
};

// An adapter that answers every command packet with as many bytes as it asks for (A8 style).
std::vector<Bytes> EchoPackets(const Bytes& out);
// An adapter with nothing on its SPI bus: every A8 packet brings back its data bytes as 0xFF.
std::vector<Bytes> NoChipPackets(const Bytes& out);

}  // namespace fennark::testing
