/*
 * Moves queued USB transfers through the simulated adapter packet by packet. Submit and Cancel
 * only note work under mu_; HandleEvents drives it, with Round gathering finished transfers and
 * their statuses in a Done list. The first Submit begins an exchange on the adapter, and
 * HandleEvents ends it once both queues are empty after the callbacks.
 */
#include "support/sim_usb.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

#include "engine/ch341_packets.h"
#include "engine/libusb_link.h"

namespace fennark::testing {

int SimUsb::OpenDevice(std::uint16_t vid, std::uint16_t pid) {
  if (vid != LibusbLink::kVendorId || pid != LibusbLink::kProductId) return LIBUSB_ERROR_NO_DEVICE;
  return adapter_->Open() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int SimUsb::RegisterHotplug(std::uint16_t, std::uint16_t, HotplugFn) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int SimUsb::Submit(usb::Transfer& transfer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!waiting_) {
    waiting_ = true;
    // A crashed device still accepts the transfer, which then ends in Round with a status instead
    // of failing here.
    if (!adapter_->UsbBegin() && !adapter_->Crashed()) {
      waiting_ = false;
      return LIBUSB_ERROR_NO_DEVICE;  // unplugged or not open
    }
  }
  transfer.actualLength = 0;
  (transfer.endpoint == LibusbLink::kEndpointIn ? ins_ : outs_).push_back(&transfer);
  return LIBUSB_SUCCESS;
}

int SimUsb::Cancel(usb::Transfer& transfer) {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_.push_back(&transfer);
  return LIBUSB_SUCCESS;
}

void SimUsb::ServeIns(Done& done) {
  std::vector<std::uint8_t> packet;
  // The queue is tested first: UsbIn must not take a packet from the device while no transfer can
  // hold it. A full-size packet that leaves room keeps its transfer at the front for the next one.
  while (!ins_.empty() && adapter_->UsbIn(packet)) {
    usb::Transfer* t = ins_.front();
    const int room = t->length - t->actualLength;
    const int n = std::min(room, static_cast<int>(packet.size()));
    std::memcpy(t->buffer + t->actualLength, packet.data(), static_cast<std::size_t>(n));
    t->actualLength += n;
    if (static_cast<int>(packet.size()) > room) {
      ins_.pop_front();
      done.emplace_back(t, LIBUSB_TRANSFER_OVERFLOW);
    } else if (packet.size() < ch341::kPacketSize || t->actualLength == t->length) {
      ins_.pop_front();  // a short packet ends its transfer
      done.emplace_back(t, LIBUSB_TRANSFER_COMPLETED);
    }
  }
}

void SimUsb::FailAll(Done& done, int status) {
  // The transfers wait side by side, so the adapter is told the longest time-out, not the sum: 100
  // and 250 ms give 250.
  unsigned longest = 0;
  for (auto* queue : {&outs_, &ins_}) {
    for (usb::Transfer* t : *queue) {
      longest = std::max(longest, t->timeoutMs);
      done.emplace_back(t, status);
    }
    queue->clear();
  }
  adapter_->UsbTimedOut(longest);
}

bool SimUsb::Round(Done& done) {
  for (usb::Transfer* t : cancelled_) {
    for (auto* queue : {&outs_, &ins_}) {
      const auto it = std::find(queue->begin(), queue->end(), t);
      // A transfer that already completed is in neither queue; its cancel is dropped, so it gets
      // no second callback.
      if (it == queue->end()) continue;
      queue->erase(it);
      done.emplace_back(t, LIBUSB_TRANSFER_CANCELLED);
    }
  }
  cancelled_.clear();
  ServeIns(done);
  // Returning before any OUT packet lets the callbacks queue another IN first.
  if (!done.empty()) return true;
  if (!outs_.empty()) {
    usb::Transfer* t = outs_.front();
    const int n = std::min(t->length - t->actualLength, static_cast<int>(ch341::kPacketSize));
    if (!adapter_->UsbOut(t->buffer + t->actualLength, static_cast<std::size_t>(n))) {
      FailAll(done, LIBUSB_TRANSFER_TIMED_OUT);  // a crashed or vanished device answers nothing
      return true;
    }
    t->actualLength += n;
    // Waiting INs take their replies before UsbSettle runs, so only replies without an IN are
    // still in the device then.
    ServeIns(done);
    if (!adapter_->UsbSettle()) {
      FailAll(done, LIBUSB_TRANSFER_TIMED_OUT);
      return true;
    }
    if (t->actualLength == t->length) {
      outs_.pop_front();
      done.emplace_back(t, LIBUSB_TRANSFER_COMPLETED);
    }
    return true;
  }
  if (!ins_.empty()) {
    FailAll(done, LIBUSB_TRANSFER_TIMED_OUT);  // nothing more will come for them
    return true;
  }
  return false;
}

int SimUsb::HandleEvents(int, int* completed) {
  // An OUT of two and a half packets takes three rounds; the first two go round again here unless
  // an IN completed.
  for (;;) {
    Done done;
    bool moved;
    {
      std::lock_guard<std::mutex> lock(mu_);
      moved = Round(done);
    }
    // Paced, a transfer completes no earlier than its modelled end.
    if (!done.empty()) adapter_->UsbPace();
    // mu_ is free here because a callback may call Submit, which locks it; holding it would
    // deadlock.
    for (auto [t, status] : done) {
      t->status = status;
      t->done(*t);
    }
    {
      // Callbacks may have queued more; with nothing left the exchange is over.
      std::lock_guard<std::mutex> lock(mu_);
      if (waiting_ && ins_.empty() && outs_.empty()) {
        waiting_ = false;
        adapter_->UsbEnd();
      }
    }
    // Like libusb, it returns once it has handled what completed: the host may queue more.
    if (!moved || !done.empty() || (completed && *completed)) return LIBUSB_SUCCESS;
  }
}

}  // namespace fennark::testing
