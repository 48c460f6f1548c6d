#pragma once
// A link in front of the simulated adapter that can hold every exchange at a gate, so a test
// knows where a worker stands when it cancels or unplugs.

#include "engine/sim/sim_adapter.h"
#include "support/forwarding_link.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fennark::testing {

class GateLink : public ForwardingLink {
 public:
  explicit GateLink(std::unique_ptr<sim::SimAdapter> inner) : ForwardingLink(std::move(inner)) {}

  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (failing_ > 0) {
        --failing_;
        return false;
      }
      ++waiting_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !held_; });
      --waiting_;
    }
    return ForwardingLink::Exchange(request, reply);
  }
  // As a real link's abort ends a stalled transfer, it opens the gate.
  void Abort() override {
    ForwardingLink::Abort();
    Release();
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = true;
  }
  // The next n exchanges fail, as a transfer the adapter does not complete.
  void FailNext(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    failing_ = n;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Until an exchange waits at the gate.
  bool WaitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
  int failing_ = 0;
};

}  // namespace fennark::testing
