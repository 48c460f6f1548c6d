// libusb-1.0 for a program of its own, loaded with LD_PRELOAD in front of the real library: the
// CH341A it finds (1A86:5512) is the simulated adapter, through the same stand-in the tests put
// under the libusb link. Its transfers reach the device one packet at a time, with the device's
// small reply buffer and the model clock's costs. Set in the environment:
//   FENNARK_SIM_CHIP        the simulated chip ("AT25DF041A"; the simulator's own names)
//   FENNARK_SIM_IMAGE       a file that keeps the chip's content across runs (optional)
//   FENNARK_SIM_CLOCK       model (the default), paced, or realtime: real time added between
//                           exchanges, for a client that sleeps while the chip is busy
//   FENNARK_SIM_BUSY_SCALE  the chips' busy times multiplied by this (default 1)
//   FENNARK_SIM_REPORT      a file to which each close appends the adapter's counters
// Every other device is absent; calls that only other devices would need fail.

#include <libusb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/libusb_link.h"
#include "engine/link_factory.h"
#include "engine/sim/sim_adapter.h"
#include "support/sim_usb.h"

// libusb.h only declares this type and the handle's; defining them here lets one static object of
// each exist, whose address is all that a client ever holds.
struct libusb_device {
  int unused;
};
struct libusb_device_handle {
  int unused;
};

namespace {

using fennark::testing::SimUsb;

libusb_device theDevice;
libusb_device_handle theHandle;

// What the calls below share, whichever context they name. The mutex is not recursive and a
// client's callback may submit or free a transfer, so it must not be held while callbacks run.
struct Stand {
  std::mutex mu;
  std::unique_ptr<SimUsb> usb;  // while the device is open
  // Keyed by the client's transfer. The entry is made at the first submit, reused when the same
  // transfer is submitted again, and taken out when the transfer is freed.
  std::map<libusb_transfer*, std::unique_ptr<fennark::usb::Transfer>> transfers;
  // Those of freed transfers, kept until no callback can be running in one.
  std::vector<std::unique_ptr<fennark::usb::Transfer>> retired;
};

Stand& State() {
  // Allocated and not deleted, so no static destructor at exit can take the mutex away from a
  // thread that is still calling in.
  static Stand* stand = new Stand;  // lives as long as the process: a late call finds it
  return *stand;
}

// A variable set to nothing counts as unset, so callers have only null to test for.
const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

void Complain(const std::string& text) { std::fprintf(stderr, "fennark libusb stand-in: %s\n", text.c_str()); }

// The adapter the environment asks for; null with a complaint when it cannot be made.
std::unique_ptr<fennark::sim::SimAdapter> MakeAdapter() {
  const char* chip = Env("FENNARK_SIM_CHIP");
  // A missing name and an unknown one both leave desc null; the complaint then tells the two apart
  // by whether chip is set.
  const fennark::sim::SimChipDesc* desc = chip ? fennark::sim::SimChipRegistry::Instance().FindChip(chip) : nullptr;
  if (!desc) {
    Complain(chip ? std::string("no simulated chip \"") + chip + "\"" : "FENNARK_SIM_CHIP is not set");
    return nullptr;
  }
  std::string error;
  const char* image = Env("FENNARK_SIM_IMAGE");
  std::unique_ptr<fennark::Ch341Link> link = fennark::MakeSimCh341Link(*desc, image ? image : "", &error);
  // The factory returns the link by its base type, and the clock settings and counters need the
  // adapter itself. The cast of a null link is null too, so a failed creation takes the same way
  // out.
  auto* sim = dynamic_cast<fennark::sim::SimAdapter*>(link.get());
  if (!sim) {
    Complain(error);
    return nullptr;
  }
  // Ownership passes from the base pointer to the derived one; without the release both would
  // delete the adapter.
  link.release();
  std::unique_ptr<fennark::sim::SimAdapter> adapter(sim);
  const std::string clock = Env("FENNARK_SIM_CLOCK") ? Env("FENNARK_SIM_CLOCK") : "model";
  if (clock == "paced") {
    adapter->SetClockMode(fennark::sim::SimClockMode::kPaced);
  } else if (clock == "realtime") {
    adapter->SetClockMode(fennark::sim::SimClockMode::kRealTimeAdded);
  } else if (clock != "model") {
    // An unknown clock name refuses the adapter instead of falling back to the model clock, so a
    // misspelt setting shows up as a failed open.
    Complain("FENNARK_SIM_CLOCK is model, paced or realtime, not " + clock);
    return nullptr;
  }
  if (const char* scale = Env("FENNARK_SIM_BUSY_SCALE")) adapter->Clock().busyScale = std::strtod(scale, nullptr);
  return adapter;
}

void Report(fennark::sim::SimAdapter& sim) {
  const char* path = Env("FENNARK_SIM_REPORT");
  if (!path) return;
  // Append mode: a client that opens and closes the device three times leaves three lines, one for
  // each session.
  FILE* file = std::fopen(path, "a");
  if (!file) {
    Complain(std::string("cannot write ") + path + ": " + std::strerror(errno));
    return;
  }
  const fennark::sim::SimCounters c = sim.Counters();
  std::fprintf(file,
               "round_trips=%llu packets_out=%llu packets_in=%llu bytes_out=%llu bytes_in=%llu "
               "usb_seconds=%.6f seconds=%.6f crashed=%d\n",
               static_cast<unsigned long long>(c.roundTrips), static_cast<unsigned long long>(c.packetsOut),
               static_cast<unsigned long long>(c.packetsIn), static_cast<unsigned long long>(c.bytesOut),
               static_cast<unsigned long long>(c.bytesIn), c.usbSeconds, c.seconds, sim.Crashed() ? 1 : 0);
  std::fclose(file);
}

// Null for a foreign handle and also for the right handle once the device is closed, which is how
// the calls below come to answer LIBUSB_ERROR_NO_DEVICE. The lock covers the look-up alone, so the
// pointer is good only until libusb_close takes the device out.
SimUsb* OpenUsb(libusb_device_handle* handle) {
  std::lock_guard<std::mutex> lock(State().mu);
  return handle == &theHandle ? State().usb.get() : nullptr;
}

// The transfer as the stand-in takes it, its completion handed back in libusb's terms.
fennark::usb::Transfer& Mirror(libusb_transfer* t) {
  std::lock_guard<std::mutex> lock(State().mu);
  // The map holds pointers, so a mirror keeps its address while other transfers come and go, and
  // the reference returned stays good after the lock is dropped.
  std::unique_ptr<fennark::usb::Transfer>& mirror = State().transfers[t];
  if (!mirror) mirror = std::make_unique<fennark::usb::Transfer>();
  // Copied afresh at each submit, since a client may change the buffer, length or timeout between
  // two uses of one transfer.
  mirror->endpoint = t->endpoint;
  mirror->buffer = t->buffer;
  mirror->length = t->length;
  mirror->timeoutMs = t->timeout;
  mirror->done = [t](fennark::usb::Transfer& done) {
    t->status = static_cast<libusb_transfer_status>(done.status);
    t->actual_length = done.actualLength;
    // Read before the callback, because the callback may free t and leave nothing to read
    // afterwards. With the flag set, the transfer is freed here once the callback has returned.
    const bool free = t->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
    if (t->callback) t->callback(t);
    if (free) libusb_free_transfer(t);
  };
  return *mirror;
}

}  // namespace

int libusb_init(libusb_context** ctx) {
  // There are no contexts to tell apart: the caller gets null, and the other calls ignore whatever
  // context they are given.
  if (ctx) *ctx = nullptr;
  return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context*) {}

void libusb_set_debug(libusb_context*, int) {}

int libusb_set_option(libusb_context*, enum libusb_option, ...) { return LIBUSB_SUCCESS; }

const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
  }
}

const char* libusb_strerror(int code) { return libusb_error_name(code); }

// Only the adapter is there, and only by its ids.
ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  *list = static_cast<libusb_device**>(std::calloc(1, sizeof(libusb_device*)));
  // The count is 0, but the list is still a real allocation holding its null terminator, so a
  // client can walk it and hand it to libusb_free_device_list as usual. A client that searches the
  // list finds nothing; opening by vendor and product id is the way in.
  return 0;
}

void libusb_free_device_list(libusb_device** list, int) { std::free(list); }

libusb_device* libusb_ref_device(libusb_device* dev) { return dev; }

void libusb_unref_device(libusb_device*) {}

int libusb_open(libusb_device*, libusb_device_handle**) { return LIBUSB_ERROR_NO_DEVICE; }

libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context*, uint16_t vid, uint16_t pid) {
  // Checked before the adapter is made, so a client that probes for other ids gets a plain null,
  // with no complaint and no image loaded.
  if (vid != fennark::LibusbLink::kVendorId || pid != fennark::LibusbLink::kProductId) return nullptr;
  std::unique_ptr<fennark::sim::SimAdapter> adapter = MakeAdapter();
  if (!adapter) return nullptr;
  auto usb = std::make_unique<SimUsb>(std::move(adapter));
  // The device is opened before the lock is taken and stored only when that succeeded, so the
  // shared state does not hold a half-opened one.
  if (usb->OpenDevice(vid, pid) != LIBUSB_SUCCESS) return nullptr;
  std::lock_guard<std::mutex> lock(State().mu);
  if (State().usb) return nullptr;  // one handle at a time
  State().usb = std::move(usb);
  return &theHandle;
}

void libusb_close(libusb_device_handle* handle) {
  std::unique_ptr<SimUsb> usb;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    if (handle != &theHandle) return;
    // Moved out under the lock and closed after it, so the file work below does not hold up other
    // calls. From here on the handle counts as closed, and a second close finds nothing and
    // returns.
    usb = std::move(State().usb);
  }
  if (!usb) return;
  usb->CloseDevice();  // the image is written here
  // Asked only after CloseDevice, since the error concerns the write made there. The report comes
  // last, so a failed image save does not cost the counters.
  if (const std::string failed = usb->Sim().ImageSaveError(); !failed.empty()) Complain(failed);
  Report(usb->Sim());
}

libusb_device* libusb_get_device(libusb_device_handle* handle) {
  return handle == &theHandle ? &theDevice : nullptr;
}

int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  // Needs no open handle: the answer is fixed and belongs to the static device. Fields not set
  // below stay zero, among them the string indexes, where 0 is USB's way of saying that there is
  // no string.
  if (dev != &theDevice || !desc) return LIBUSB_ERROR_INVALID_PARAM;
  *desc = {};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  // Binary-coded decimal, as USB defines the field: 0x0110 reads as 1.10, and bcdDevice 0x0304
  // below as 3.04.
  desc->bcdUSB = 0x0110;
  desc->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
  desc->bMaxPacketSize0 = 8;
  desc->idVendor = fennark::LibusbLink::kVendorId;
  desc->idProduct = fennark::LibusbLink::kProductId;
  desc->bcdDevice = 0x0304;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

int libusb_get_config_descriptor(libusb_device*, uint8_t, struct libusb_config_descriptor**) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor*) {}

uint8_t libusb_get_bus_number(libusb_device*) { return 1; }

uint8_t libusb_get_device_address(libusb_device*) { return 2; }

int libusb_get_configuration(libusb_device_handle* handle, int* config) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  *config = 1;
  return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* handle, int configuration) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  // Configuration 1 is the only one, in step with bNumConfigurations and with what
  // libusb_get_configuration reports.
  return configuration == 1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_kernel_driver_active(libusb_device_handle* handle, int) {
  // 0 means that no kernel driver holds the interface, so a client that asks first has no reason
  // to detach one.
  return OpenUsb(handle) ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
  // LIBUSB_ERROR_NOT_FOUND is libusb's answer when no driver was attached, which agrees with
  // libusb_kernel_driver_active. Clients commonly accept it and carry on.
  return OpenUsb(handle) ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_attach_kernel_driver(libusb_device_handle* handle, int) {
  return OpenUsb(handle) ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int) {
  // Success without any effect: with no kernel driver there is nothing that would have to be
  // detached later.
  return OpenUsb(handle) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int libusb_claim_interface(libusb_device_handle* handle, int interface) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  // Only the interface number is checked. The claim is not remembered, so a release succeeds
  // without one, and so does a transfer.
  return interface == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_release_interface(libusb_device_handle* handle, int interface) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  return interface == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_set_interface_alt_setting(libusb_device_handle* handle, int interface, int setting) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  return interface == 0 && setting == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

// The adapter's chip version request (5F) is all the control endpoint answers: a CH341A.
int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t,
                            uint16_t, unsigned char* data, uint16_t length, unsigned int) {
  if (!OpenUsb(handle)) return LIBUSB_ERROR_NO_DEVICE;
  // 0xC0 is a vendor request to the device with data coming back. Anything else is answered as a
  // stalled control endpoint, which libusb reports as LIBUSB_ERROR_PIPE.
  if (requestType != 0xC0 || request != 0x5F || length < 2) return LIBUSB_ERROR_PIPE;
  std::memset(data, 0, length);
  data[0] = 0x20;
  // The full length asked for is reported, the rest of the buffer being zeros: a request for 8
  // bytes gets 0x20, seven zeros and the result 8.
  return length;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t, unsigned char*, int) {
  return OpenUsb(handle) ? LIBUSB_ERROR_NOT_SUPPORTED : LIBUSB_ERROR_NO_DEVICE;
}

libusb_transfer* libusb_alloc_transfer(int isoPackets) {
  // The iso packet descriptors lie directly behind the struct, as libusb lays them out, so one
  // block holds both. The zero fill matters: flags start clear and the callback starts null, and
  // both are tested later.
  const std::size_t size = sizeof(libusb_transfer) +
                           static_cast<std::size_t>(isoPackets) * sizeof(libusb_iso_packet_descriptor);
  return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void libusb_free_transfer(libusb_transfer* t) {
  if (!t) return;
  {
    std::lock_guard<std::mutex> lock(State().mu);
    // A transfer that was never submitted has no mirror, and then only its memory is released.
    const auto it = State().transfers.find(t);
    if (it != State().transfers.end()) {
      // Destroying the mirror here would destroy the function object that is still executing when
      // a completion callback frees its own transfer. Erasing the key lets a later transfer at the
      // same address start with a new mirror.
      State().retired.push_back(std::move(it->second));  // its callback may be the caller
      State().transfers.erase(it);
    }
  }
  // The flag hands the buffer over to this call, so a client that sets it must have allocated the
  // buffer with malloc.
  if (t->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(t->buffer);
  std::free(t);
}

int libusb_submit_transfer(libusb_transfer* t) {
  SimUsb* usb = OpenUsb(t->dev_handle);
  if (!usb) return LIBUSB_ERROR_NO_DEVICE;
  // Both refusals come before Mirror, so a transfer that is turned away leaves no entry behind.
  if (t->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_NOT_SUPPORTED;
  return usb->Submit(Mirror(t));
}

int libusb_cancel_transfer(libusb_transfer* t) {
  SimUsb* usb = OpenUsb(t->dev_handle);
  if (!usb) return LIBUSB_ERROR_NO_DEVICE;
  std::unique_lock<std::mutex> lock(State().mu);
  const auto it = State().transfers.find(t);
  // No entry means that the transfer was not submitted since it was allocated, so there is nothing
  // to cancel.
  if (it == State().transfers.end()) return LIBUSB_ERROR_NOT_FOUND;
  fennark::usb::Transfer& mirror = *it->second;
  // Dropped before Cancel, because a completion run from there would need the same mutex as soon
  // as its callback freed or submitted a transfer.
  lock.unlock();
  return usb->Cancel(mirror);
}

int libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv, int* completed) {
  std::unique_lock<std::mutex> lock(State().mu);
  SimUsb* usb = State().usb.get();
  State().retired.clear();  // no callback runs now
  lock.unlock();
  // With no device open there is nothing to wait for, so the call returns at once, whatever the
  // timeout.
  if (!usb) return LIBUSB_SUCCESS;
  // Whole milliseconds, rounded down: 1 s and 500000 us give 1500, while 900 us gives 0. A null tv
  // stands for the forms without a timeout, which wait up to 60 s a call.
  const int ms = tv ? static_cast<int>(tv->tv_sec * 1000 + tv->tv_usec / 1000) : 60000;
  return usb->HandleEvents(ms, completed);
}

int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int libusb_handle_events(libusb_context* ctx) { return libusb_handle_events_timeout_completed(ctx, nullptr, nullptr); }

int libusb_handle_events_completed(libusb_context* ctx, int* completed) {
  return libusb_handle_events_timeout_completed(ctx, nullptr, completed);
}

// The synchronous transfers through the same queue, waited for at once.
namespace {

int Synchronous(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                int* actual, unsigned int timeout) {
  libusb_transfer* t = libusb_alloc_transfer(0);
  int done = 0;
  // The callback sets done through user_data, which points into this stack frame, so the function
  // must not return while the transfer is still pending.
  libusb_fill_bulk_transfer(t, handle, endpoint, data, length,
                            [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }, &done, timeout);
  int result = libusb_submit_transfer(t);
  if (result == LIBUSB_SUCCESS) {
    while (!done) libusb_handle_events_completed(nullptr, &done);
    // Set whatever the status, so a caller can see how much was moved before a timeout. When the
    // submit itself fails, *actual is left as it was.
    if (actual) *actual = t->actual_length;
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED: result = LIBUSB_SUCCESS; break;
      case LIBUSB_TRANSFER_TIMED_OUT: result = LIBUSB_ERROR_TIMEOUT; break;
      case LIBUSB_TRANSFER_STALL: result = LIBUSB_ERROR_PIPE; break;
      case LIBUSB_TRANSFER_OVERFLOW: result = LIBUSB_ERROR_OVERFLOW; break;
      case LIBUSB_TRANSFER_NO_DEVICE: result = LIBUSB_ERROR_NO_DEVICE; break;
      // Covers LIBUSB_TRANSFER_ERROR and LIBUSB_TRANSFER_CANCELLED, which have no closer error
      // code in this mapping.
      default: result = LIBUSB_ERROR_IO; break;
    }
  }
  // Reached on both paths. No flags were set, so the completion has not freed the transfer
  // already, and data remains the caller's.
  libusb_free_transfer(t);
  return result;
}

}  // namespace

int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                         int* actual, unsigned int timeout) {
  return Synchronous(handle, endpoint, data, length, actual, timeout);
}

int libusb_interrupt_transfer(libusb_device_handle*, unsigned char, unsigned char*, int, int*, unsigned int) {
  return LIBUSB_ERROR_NOT_SUPPORTED;  // the adapter's interrupt endpoint is not used
}
