#include "engine/libusb_link.h"

#include <libusb.h>

#include <chrono>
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

// One exchange's transfers. Their callbacks run on whichever thread handles events.
struct LibusbLink::Run {
  usb::Backend& backend;
  std::mutex mu;
  std::vector<usb::Transfer> transfers;  // OUT transfers first, then the INs
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<char> flying;
  std::size_t firstIn = 0;
  std::size_t nextIn = 0;  // the next IN to submit
  std::size_t inFlight = 0;
  bool failed = false;
  int completed = 0;

  explicit Run(usb::Backend& b) : backend(b) {}

  // With mu held.
  bool SubmitLocked(std::size_t i) {
    if (backend.Submit(transfers[i]) != LIBUSB_SUCCESS) return false;
    flying[i] = 1;
    ++inFlight;
    return true;
  }
  void FailLocked() {
    if (failed) return;
    failed = true;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      if (flying[i]) backend.Cancel(transfers[i]);
    }
  }
  void DoneLocked(usb::Transfer& t) {
    const std::size_t i = static_cast<std::size_t>(&t - transfers.data());
    flying[i] = 0;
    --inFlight;
    if (t.status != LIBUSB_TRANSFER_COMPLETED) {
      FailLocked();
    } else if (i < firstIn && t.actualLength != t.length) {
      FailLocked();  // the adapter took less than it was given
    } else if (i >= firstIn && !failed && nextIn < transfers.size()) {
      if (!SubmitLocked(nextIn++)) FailLocked();
    }
    if (inFlight == 0) completed = 1;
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
      done = (*it)->completed != 0;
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
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;

  ReapAbandoned();
  // On the heap: transfers the backend never gives back keep their run alive after the exchange.
  auto owned = std::make_unique<Run>(*backend_);
  Run& run = *owned;
  const std::size_t total = request.out.size() + request.in.size();
  run.transfers.resize(total);
  run.buffers.resize(total);
  run.flying.assign(total, 0);
  run.firstIn = request.out.size();
  for (std::size_t i = 0; i < total; ++i) {
    const bool out = i < run.firstIn;
    run.buffers[i] = out ? request.out[i] : std::vector<std::uint8_t>(request.in[i - run.firstIn]);
    usb::Transfer& t = run.transfers[i];
    t.endpoint = out ? kEndpointOut : kEndpointIn;
    t.buffer = run.buffers[i].data();
    t.length = static_cast<int>(run.buffers[i].size());
    t.timeoutMs = request.timeoutMs;
    t.done = [r = &run](usb::Transfer& done) {
      std::lock_guard<std::mutex> runLock(r->mu);
      r->DoneLocked(done);
    };
  }

  {
    std::lock_guard<std::mutex> runLock(runMu_);
    if (aborted_) return false;
    run_ = &run;
  }
  {
    // The INs go first, so that they are queued before the OUT data start to stream.
    std::lock_guard<std::mutex> runLock(run.mu);
    run.nextIn = run.firstIn;
    while (run.nextIn < total && run.nextIn - run.firstIn < kInFlight) {
      if (!run.SubmitLocked(run.nextIn++)) {
        run.FailLocked();
        break;
      }
    }
    for (std::size_t i = 0; i < run.firstIn && !run.failed; ++i) {
      if (!run.SubmitLocked(i)) run.FailLocked();
    }
    if (run.inFlight == 0) run.completed = 1;
  }

  // Every transfer carries its own timeout, so the events end; the deadline only guards
  // against a backend that loses a completion. Once the run has failed (deadline, abort or a
  // failed transfer), its cancelled transfers get a grace to let go; a backend that loses the
  // cancels too must not hold the exchange, and the Close after it, for good.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(2 * request.timeoutMs + 1000);
  std::optional<std::chrono::steady_clock::time_point> giveUp;
  bool abandoned = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> runLock(run.mu);
      if (run.completed) break;
      const auto now = std::chrono::steady_clock::now();
      if (!run.failed && now > deadline) run.FailLocked();
      if (run.failed && !giveUp) giveUp = now + kCancelGrace;
      if (giveUp && now > *giveUp) {
        abandoned = true;
        break;
      }
    }
    backend_->HandleEvents(kPollMs, &run.completed);
  }

  {
    std::lock_guard<std::mutex> runLock(runMu_);
    run_ = nullptr;
    if (abandoned) abandoned_.push_back(std::move(owned));
  }
  if (abandoned || run.failed) return false;
  for (std::size_t i = run.firstIn; i < total; ++i) {
    const auto& data = run.buffers[i];
    reply.insert(reply.end(), data.begin(), data.begin() + run.transfers[i].actualLength);
  }
  return true;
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
