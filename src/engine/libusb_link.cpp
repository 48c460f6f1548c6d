#include "engine/libusb_link.h"

#include <libusb.h>

#include <chrono>
#include <deque>
#include <optional>

namespace fennark {

namespace {

constexpr int kInterface = 0;
constexpr int kPollMs = 100;
// How long an exchange waits for its cancelled transfers to let go before it gives up on them.
constexpr auto kCancelGrace = std::chrono::milliseconds(1000);

LinkOpenFailure::Cause CauseOf(const std::string& step, int error) {
  using Cause = LinkOpenFailure::Cause;
  if (step == "libusb_init") return Cause::NoUsb;
  switch (error) {
    case LIBUSB_ERROR_ACCESS:
      return Cause::NoPermission;
    case LIBUSB_ERROR_BUSY:
      return Cause::Busy;
    case LIBUSB_ERROR_NO_DEVICE:
      return step == "libusb_open" ? Cause::NoAdapter : Cause::Unplugged;
    default:
      return step == "libusb_detach_kernel_driver" ? Cause::KernelDriver : Cause::Other;
  }
}

}  // namespace

// The transfers of the exchanges in flight: one, or several queued one behind the other. The
// INs of all of them form one window of kInFlight that moves on as each completes, so the
// replies of a queued exchange find their INs waiting. Callbacks run on whichever thread
// handles events.
struct LibusbLink::Run {
  struct Slot {
    usb::Transfer transfer;
    std::vector<std::uint8_t> buffer;
    std::size_t exchange = 0;  // its number in the run
    bool in = false;
    bool flying = false;
  };
  struct Pending {
    std::size_t firstSlot = 0;
    std::size_t slots = 0;
    std::size_t left = 0;  // transfers not yet completed
    unsigned timeoutMs = 0;
  };

  usb::Backend& backend;
  std::mutex mu;
  std::deque<Slot> slots;          // never moved: the backend holds their transfers
  std::deque<Slot*> waitingIns;    // INs not yet submitted, in order
  std::deque<Pending> exchanges;   // not yet handed back, oldest first
  std::size_t firstExchange = 0;   // the number of exchanges.front()
  std::size_t dropped = 0;         // slots of exchanges handed back, before slots.front()
  std::size_t spent = 0;           // slots at the front handed back, freed at the next hand-back
  std::size_t flying = 0;
  std::size_t insFlying = 0;
  bool failed = false;
  int wake = 0;  // for HandleEvents: an exchange completed, or nothing is left in flight

  explicit Run(usb::Backend& b) : backend(b) {}

  // With mu held.
  bool SubmitLocked(Slot& s) {
    if (backend.Submit(s.transfer) != LIBUSB_SUCCESS) return false;
    s.flying = true;
    ++flying;
    if (s.in) ++insFlying;
    return true;
  }
  void FailLocked() {
    if (failed) return;
    failed = true;
    for (Slot& s : slots) {
      if (s.flying) backend.Cancel(s.transfer);
    }
  }
  void SubmitInsLocked() {
    while (!failed && insFlying < kInFlight && !waitingIns.empty()) {
      Slot* s = waitingIns.front();
      waitingIns.pop_front();
      if (!SubmitLocked(*s)) FailLocked();
    }
  }
  // Queues one exchange behind those in flight: its INs join the window, its OUT transfers go
  // at once (behind the OUT data ahead of them on the endpoint).
  void AppendLocked(const Ch341Request& request, unsigned timeoutMs) {
    Pending p;
    p.firstSlot = dropped + slots.size();
    p.slots = request.out.size() + request.in.size();
    p.left = p.slots;
    p.timeoutMs = request.timeoutMs;
    const std::size_t number = firstExchange + exchanges.size();
    exchanges.push_back(p);
    std::vector<Slot*> outs;
    for (std::size_t i = 0; i < p.slots; ++i) {
      const bool out = i < request.out.size();
      slots.emplace_back();
      Slot& s = slots.back();
      s.exchange = number;
      s.in = !out;
      s.buffer = out ? request.out[i] : std::vector<std::uint8_t>(request.in[i - request.out.size()]);
      usb::Transfer& t = s.transfer;
      t.endpoint = out ? kEndpointOut : kEndpointIn;
      t.buffer = s.buffer.data();
      t.length = static_cast<int>(s.buffer.size());
      t.timeoutMs = timeoutMs;
      t.done = [this, slot = &s](usb::Transfer&) {
        std::lock_guard<std::mutex> lock(mu);
        DoneLocked(*slot);
      };
      (out ? outs.push_back(&s) : waitingIns.push_back(&s));
    }
    // The INs go first, so that they are queued before the OUT data start to stream.
    SubmitInsLocked();
    for (Slot* s : outs) {
      if (failed) break;
      if (!SubmitLocked(*s)) FailLocked();
    }
    if (p.slots == 0 || flying == 0) wake = 1;
  }
  void DoneLocked(Slot& s) {
    s.flying = false;
    --flying;
    if (s.in) --insFlying;
    const usb::Transfer& t = s.transfer;
    if (t.status != LIBUSB_TRANSFER_COMPLETED) {
      FailLocked();
    } else if (!s.in && t.actualLength != t.length) {
      FailLocked();  // the adapter took less than it was given
    } else {
      if (--exchanges[s.exchange - firstExchange].left == 0) wake = 1;
      if (s.in) SubmitInsLocked();
    }
    if (flying == 0) wake = 1;
  }
  bool OldestDoneLocked() const { return !exchanges.empty() && exchanges.front().left == 0; }
  // The oldest exchange's reply. The slots of the one handed back before are freed now: a
  // callback of theirs may still have been on its way out when that one completed.
  void TakeOldestLocked(std::vector<std::uint8_t>& reply) {
    slots.erase(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(spent));
    dropped += spent;
    const Pending p = exchanges.front();
    for (std::size_t i = 0; i < p.slots; ++i) {
      const Slot& s = slots[p.firstSlot - dropped + i];
      if (s.in) reply.insert(reply.end(), s.buffer.begin(), s.buffer.begin() + s.transfer.actualLength);
    }
    exchanges.pop_front();
    ++firstExchange;
    spent = p.slots;
  }
};

LibusbLink::LibusbLink(std::unique_ptr<usb::Backend> backend) : backend_(std::move(backend)) {}

LibusbLink::~LibusbLink() {
  SetEventHandler(nullptr);
  Close();
}

bool LibusbLink::EnsureInit() {
  // Lazily: a machine without USB access must still be able to start the program.
  if (!initTried_) {
    initTried_ = true;
    initResult_ = backend_->Init();
  }
  return initResult_ == LIBUSB_SUCCESS;
}

bool LibusbLink::OpenFailed(const char* step, int error) {
  std::lock_guard<std::mutex> lock(failureMu_);
  openFailure_ = {CauseOf(step, error), step, libusb_error_name(error)};
  return false;
}

LinkOpenFailure LibusbLink::OpenFailure() const {
  std::lock_guard<std::mutex> lock(failureMu_);
  return openFailure_;
}

bool LibusbLink::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_) return true;
  if (!EnsureInit()) return OpenFailed("libusb_init", initResult_);
  if (const int r = backend_->OpenDevice(kVendorId, kProductId); r != LIBUSB_SUCCESS) {
    return OpenFailed("libusb_open", r);
  }
  detached_ = false;
  if (backend_->KernelDriverActive(kInterface) == 1) {
    const int r = backend_->DetachKernelDriver(kInterface);
    if (r == LIBUSB_SUCCESS) {
      detached_ = true;
    } else if (r != LIBUSB_ERROR_NOT_FOUND) {
      backend_->CloseDevice();
      return OpenFailed("libusb_detach_kernel_driver", r);
    }
  }
  if (const int r = backend_->ClaimInterface(kInterface); r != LIBUSB_SUCCESS) {
    if (detached_) backend_->AttachKernelDriver(kInterface);
    backend_->CloseDevice();
    return OpenFailed("libusb_claim_interface", r);
  }
  open_ = true;
  {
    std::lock_guard<std::mutex> failureLock(failureMu_);
    openFailure_ = {};
  }
  std::lock_guard<std::mutex> runLock(runMu_);
  aborted_ = false;
  return true;
}

void LibusbLink::ReapAbandoned() {
  std::lock_guard<std::mutex> lock(runMu_);
  for (auto it = abandoned_.begin(); it != abandoned_.end();) {
    bool done;
    {
      std::lock_guard<std::mutex> runLock((*it)->mu);
      done = (*it)->flying == 0;
    }
    it = done ? abandoned_.erase(it) : it + 1;
  }
}

void LibusbLink::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  ReapAbandoned();
  if (!open_) return;
  backend_->ReleaseInterface(kInterface);
  if (detached_) backend_->AttachKernelDriver(kInterface);
  backend_->CloseDevice();
  open_ = false;
  detached_ = false;
}

void LibusbLink::Abort() {
  std::lock_guard<std::mutex> lock(runMu_);
  aborted_ = true;
  if (run_) {
    std::lock_guard<std::mutex> runLock(run_->mu);
    run_->FailLocked();
  }
}

bool LibusbLink::Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
  return ExchangeAlone(request, reply);
}

bool LibusbLink::ExchangeQueued(const NextRequest& next, const TakeReply& done) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;

  ReapAbandoned();
  // On the heap: transfers the backend never gives back keep their run alive after the exchange.
  auto owned = std::make_unique<Run>(*backend_);
  Run& run = *owned;
  {
    std::lock_guard<std::mutex> runLock(runMu_);
    if (aborted_) return false;
    run_ = &run;
  }

  bool more = true;
  // Queues requests until kQueuedExchanges are in flight; a request queued behind another
  // may wait for that one's time too.
  const auto queue = [&] {
    while (more) {
      {
        std::lock_guard<std::mutex> runLock(run.mu);
        if (run.failed || run.exchanges.size() >= kQueuedExchanges) return;
      }
      Ch341Request request;
      if (!next(request)) {
        more = false;
        return;
      }
      std::lock_guard<std::mutex> runLock(run.mu);
      const unsigned ahead = run.exchanges.empty() ? 0 : run.exchanges.back().timeoutMs;
      run.AppendLocked(request, request.timeoutMs + ahead);
    }
  };
  queue();

  // Every transfer carries its own timeout, so the events end; the deadline only guards
  // against a backend that loses a completion. Once the run has failed (deadline, abort or a
  // failed transfer), its cancelled transfers get a grace to let go; a backend that loses the
  // cancels too must not hold the exchange, and the Close after it, for good.
  const auto deadlineOf = [](unsigned timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * timeoutMs + 1000);
  };
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::size_t deadlineFor = 0;  // the exchange the deadline is of
  std::optional<std::chrono::steady_clock::time_point> giveUp;
  bool abandoned = false;
  std::vector<std::uint8_t> reply;
  for (;;) {
    bool handBack = false;
    {
      std::lock_guard<std::mutex> runLock(run.mu);
      // An exchange whose transfers all completed goes back even when one behind it has
      // failed meanwhile (in the same round of events, say): its reply is whole.
      if (run.OldestDoneLocked()) {
        reply.clear();
        run.TakeOldestLocked(reply);
        handBack = true;
      } else {
        if (run.failed ? run.flying == 0 : run.exchanges.empty()) break;
        const auto now = std::chrono::steady_clock::now();
        if (!run.failed && (!deadline || deadlineFor != run.firstExchange)) {
          deadline = deadlineOf(run.exchanges.front().timeoutMs);
          deadlineFor = run.firstExchange;
        }
        if (!run.failed && now > *deadline) run.FailLocked();
        if (run.failed && !giveUp) giveUp = now + kCancelGrace;
        if (giveUp && now > *giveUp) {
          abandoned = true;
          break;
        }
        run.wake = 0;
      }
    }
    if (handBack) {
      if (!done(reply)) more = false;
      queue();
      continue;
    }
    backend_->HandleEvents(kPollMs, &run.wake);
  }

  bool failed;
  {
    std::lock_guard<std::mutex> runLock(run.mu);
    failed = run.failed;
  }
  std::lock_guard<std::mutex> runLock(runMu_);
  run_ = nullptr;
  if (abandoned) abandoned_.push_back(std::move(owned));
  return !abandoned && !failed;
}

void LibusbLink::SetEventHandler(EventHandler handler) {
  std::thread stopping;
  {
    std::lock_guard<std::mutex> lock(eventMu_);
    handler_ = std::move(handler);
    if (!handler_ && eventThread_.joinable()) {
      stopEvents_ = true;
      stopping = std::move(eventThread_);
    }
  }
  if (stopping.joinable()) {
    backend_->Interrupt();
    stopping.join();
    backend_->DeregisterHotplug();
    return;
  }
  std::lock_guard<std::mutex> initLock(mu_);
  std::lock_guard<std::mutex> lock(eventMu_);
  if (!handler_ || eventThread_.joinable()) return;
  if (!EnsureInit() || !backend_->HasHotplug()) return;
  // The devices present now are enumerated at once; they are no arrival.
  enumerating_ = true;
  eventMu_.unlock();
  const int r = backend_->RegisterHotplug(
      kVendorId, kProductId, [this](bool arrived, const void* device) { OnHotplug(arrived, device); });
  eventMu_.lock();
  enumerating_ = false;
  if (r != LIBUSB_SUCCESS) return;
  stopEvents_ = false;
  eventThread_ = std::thread([this] { EventLoop(); });
}

void LibusbLink::OnHotplug(bool arrived, const void* device) {
  EventHandler handler;
  {
    std::lock_guard<std::mutex> lock(eventMu_);
    // A device may be reported twice (enumeration and arrival): only changes count.
    const bool changed = arrived ? present_.insert(device).second : present_.erase(device) > 0;
    if (!changed || enumerating_) return;
    handler = handler_;
  }
  if (handler) handler(arrived ? kEventArrived : kEventRemoved);
}

void LibusbLink::EventLoop() {
  while (!stopEvents_) backend_->HandleEvents(kPollMs, nullptr);
}

}  // namespace fennark
