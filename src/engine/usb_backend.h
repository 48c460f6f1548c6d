#pragma once
// The libusb calls the adapter link makes, one to one, behind an interface so that tests can
// stand a scripted device in for libusb. Results are libusb error codes (0 = success) and
// transfer statuses are libusb_transfer_status values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fennark::usb {

struct Transfer {
  unsigned char endpoint = 0;
  unsigned char* buffer = nullptr;
  int length = 0;
  unsigned timeoutMs = 0;
  // Set before done is called, on the thread that handles events.
  int status = 0;
  int actualLength = 0;
  std::function<void(Transfer&)> done;
  void* impl = nullptr;  // the backend's own
};

class Backend {
 public:
  // arrived: true for an arrival, false for a departure; device identifies the device.
  using HotplugFn = std::function<void(bool arrived, const void* device)>;

  virtual ~Backend() = default;
  virtual int Init() = 0;
  virtual bool HasHotplug() = 0;
  // Opens the first device with these ids.
  virtual int OpenDevice(std::uint16_t vid, std::uint16_t pid) = 0;
  virtual void CloseDevice() = 0;
  // 1 active, 0 not, or an error code.
  virtual int KernelDriverActive(int interface) = 0;
  virtual int DetachKernelDriver(int interface) = 0;
  virtual int AttachKernelDriver(int interface) = 0;
  virtual int ClaimInterface(int interface) = 0;
  virtual int ReleaseInterface(int interface) = 0;
  virtual int Submit(Transfer& transfer) = 0;
  virtual int Cancel(Transfer& transfer) = 0;
  // Handles events until *completed (when given) is set or the timeout passes; runs the done
  // callbacks and the hotplug callback. Safe to call from several threads at once.
  virtual int HandleEvents(int timeoutMs, int* completed) = 0;
  // Makes a thread inside HandleEvents return soon.
  virtual void Interrupt() = 0;
  // Arrivals and departures of matching devices; the present ones are reported at once,
  // before it returns.
  virtual int RegisterHotplug(std::uint16_t vid, std::uint16_t pid, HotplugFn fn) = 0;
  virtual void DeregisterHotplug() = 0;
};

std::unique_ptr<Backend> MakeLibusbBackend();

// The version of the libusb the program runs with: "1.0.26.11724" (major, minor, micro, nano,
// and the release-candidate text when there is one).
std::string LibraryVersion();

}  // namespace fennark::usb
