/*
 * Carries the Backend calls over to libusb with one context and one device handle. Init has to
 * come first, because the device list, event handling and hotplug calls all use the context, and
 * OpenDevice then supplies the handle for the interface and transfer calls. A transfer leaves
 * through Submit and comes back in Done, on the thread that is handling events, where its status
 * and length are copied before the owner's callback runs.
 */
#include <libusb.h>

#include <mutex>

#include "engine/usb_backend.h"

namespace fennark::usb {

namespace {

class LibusbBackend : public Backend {
 public:
  ~LibusbBackend() override {
    DeregisterHotplug();
    CloseDevice();
    // A null context would make libusb_exit act on libusb's default context, so it is skipped when
    // Init failed or never ran.
    if (ctx_) libusb_exit(ctx_);
  }

  int Init() override { return libusb_init(&ctx_); }
  bool HasHotplug() override { return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0; }

  // Found in the device list and opened, so that a refused open keeps libusb's reason
  // (libusb_open_device_with_vid_pid says only that it failed).
  int OpenDevice(std::uint16_t vid, std::uint16_t pid) override {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    if (n < 0) return static_cast<int>(n);
    // Stays the result when nothing in the list matches, which keeps an absent adapter apart from
    // one that refused to open.
    int r = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
      if (d.idVendor != vid || d.idProduct != pid) continue;
      r = libusb_open(list[i], &handle_);
      if (r != LIBUSB_SUCCESS) handle_ = nullptr;
      // The first match decides: a second adapter with the same ids is not tried, even when this
      // open failed.
      break;
    }
    // The 1 also drops the list's reference on each device; an opened handle holds its own, so it
    // survives.
    libusb_free_device_list(list, 1);
    return r;
  }
  void CloseDevice() override {
    if (handle_) libusb_close(handle_);
    handle_ = nullptr;
  }
  int KernelDriverActive(int i) override { return libusb_kernel_driver_active(handle_, i); }
  int DetachKernelDriver(int i) override { return libusb_detach_kernel_driver(handle_, i); }
  int AttachKernelDriver(int i) override { return libusb_attach_kernel_driver(handle_, i); }
  int ClaimInterface(int i) override { return libusb_claim_interface(handle_, i); }
  int ReleaseInterface(int i) override { return libusb_release_interface(handle_, i); }

  int Submit(Transfer& t) override {
    libusb_transfer* x = libusb_alloc_transfer(0);
    if (!x) return LIBUSB_ERROR_NO_MEM;
    // The transfer keeps &t and t.buffer without copying, so both must stay in place until Done
    // has run.
    libusb_fill_bulk_transfer(x, handle_, t.endpoint, t.buffer, t.length, &Done, &t,
                              t.timeoutMs);
    {
      std::lock_guard<std::mutex> lock(Mutex());
      // Set before the submit, since the completion may run on another thread before
      // libusb_submit_transfer returns; set later, it could point to a freed transfer.
      t.impl = x;
    }
    const int r = libusb_submit_transfer(x);
    // A refused submit brings no callback, so the transfer is freed here. After a successful one,
    // x belongs to Done.
    if (r != LIBUSB_SUCCESS) {
      std::lock_guard<std::mutex> lock(Mutex());
      t.impl = nullptr;
      libusb_free_transfer(x);
    }
    return r;
  }

  // Success means only that the cancel was requested: the transfer still ends through Done, and
  // its buffer stays in use until then.
  int Cancel(Transfer& t) override {
    std::lock_guard<std::mutex> lock(Mutex());
    return t.impl ? libusb_cancel_transfer(static_cast<libusb_transfer*>(t.impl))
                  : LIBUSB_ERROR_NOT_FOUND;
  }

  int HandleEvents(int timeoutMs, int* completed) override {
    // Milliseconds are split into seconds and microseconds: 2500 gives 2 and 500000.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return libusb_handle_events_timeout_completed(ctx_, &tv, completed);
  }

  void Interrupt() override { libusb_interrupt_event_handler(ctx_); }

  int RegisterHotplug(std::uint16_t vid, std::uint16_t pid, HotplugFn fn) override {
    // Stored before registering, because LIBUSB_HOTPLUG_ENUMERATE reports devices already present
    // from inside the register call.
    hotplug_ = std::move(fn);
    const int r = libusb_hotplug_register_callback(
        ctx_,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, vid, pid, LIBUSB_HOTPLUG_MATCH_ANY, &Hotplug, this,
        &hotplugHandle_);
    registered_ = r == LIBUSB_SUCCESS;
    return r;
  }
  void DeregisterHotplug() override {
    if (registered_) libusb_hotplug_deregister_callback(ctx_, hotplugHandle_);
    registered_ = false;
  }

 private:
  static void LIBUSB_CALL Done(libusb_transfer* x) {
    Transfer& t = *static_cast<Transfer*>(x->user_data);
    t.status = x->status;
    t.actualLength = x->actual_length;
    {
      // Cancel may be looking at the transfer from another thread.
      std::lock_guard<std::mutex> lock(Mutex());
      t.impl = nullptr;
    }
    libusb_free_transfer(x);
    // Called with the mutex released: the callback may take a lock that another thread holds while
    // calling Cancel, and holding both here could deadlock.
    t.done(t);
  }

  static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device,
                                 libusb_hotplug_event event, void* self) {
    auto& backend = *static_cast<LibusbBackend*>(self);
    if (backend.hotplug_) backend.hotplug_(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, device);
    // Zero keeps the callback registered; libusb drops it on 1.
    return 0;
  }

  // Guards Transfer::impl between a cancel and the completion that frees the transfer.
  static std::mutex& Mutex() {
    static std::mutex mu;
    return mu;
  }

  libusb_context* ctx_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  HotplugFn hotplug_;
  libusb_hotplug_callback_handle hotplugHandle_{};
  bool registered_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeLibusbBackend() { return std::make_unique<LibusbBackend>(); }

std::string LibraryVersion() {
  const libusb_version* v = libusb_get_version();
  std::string text = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->micro) +
                     "." + std::to_string(v->nano);
  if (v->rc && *v->rc) text += v->rc;
  return text;
}

}  // namespace fennark::usb
