#pragma once
// The base of every test link that stands in front of another: each call goes on to the inner
// link, so a wrapper overrides only what it changes and never loses a call (the model clock,
// the open failure's cause).

#include "engine/ch341_link.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fennark::testing {

class ForwardingLink : public Ch341Link {
 public:
  explicit ForwardingLink(std::unique_ptr<Ch341Link> inner) : inner_(std::move(inner)) {}

  bool Open() override { return inner_->Open(); }
  LinkOpenFailure OpenFailure() const override { return inner_->OpenFailure(); }
  void Close() override { inner_->Close(); }
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override {
    return inner_->Exchange(request, reply);
  }
  bool ExchangeQueued(const NextRequest& next, const TakeReply& done) override {
    return inner_->ExchangeQueued(next, done);
  }
  void Abort() override { inner_->Abort(); }
  void SetEventHandler(EventHandler handler) override { inner_->SetEventHandler(std::move(handler)); }
  std::string Description() const override { return inner_->Description(); }
  double Seconds() const override { return inner_->Seconds(); }

 protected:
  // The inner link's queue, each request meeting pass as it is queued: one that does not pass
  // goes nowhere and ends the queue failed, as an exchange that failed.
  bool ExchangeQueuedThrough(const NextRequest& next, const TakeReply& done,
                             const std::function<bool(const Ch341Request&)>& pass) {
    bool refused = false;
    const bool ok = inner_->ExchangeQueued(
        [&](Ch341Request& request) {
          if (!next(request)) return false;
          refused = !pass(request);
          return !refused;
        },
        done);
    return ok && !refused;
  }

 private:
  std::unique_ptr<Ch341Link> inner_;
};

}  // namespace fennark::testing
