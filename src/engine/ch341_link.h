#pragma once
// The transport under the adapter library: the real adapter over libusb, or the simulated one.
// Both take the same USB command packets.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fennark {

// One exchange with the adapter: the host waits for it as a whole.
struct Ch341Request {
  // Bulk OUT transfers, sent back to back. Inside one transfer every command packet but the last
  // is a full 32 bytes; a short packet ends its transfer.
  std::vector<std::vector<std::uint8_t>> out;
  // Bulk IN transfers kept queued while the OUT data streams, in the order the replies come.
  std::vector<std::uint16_t> in;
  // Every transfer of the exchange fails when it has not completed within this time.
  unsigned timeoutMs = 1000;
};

// Adapter events as the library's notification reports them.
constexpr std::uint32_t kEventRemoved = 0;
constexpr std::uint32_t kEventArrived = 3;

// Why an open failed: the call that failed and the name of its error ("libusb_open",
// "LIBUSB_ERROR_ACCESS"), and what that means for the person at the adapter.
struct LinkOpenFailure {
  enum class Cause {
    None,          // no failure, or none known
    NoUsb,         // USB cannot be reached at all
    NoAdapter,     // nothing with the adapter's ids is plugged in
    NoPermission,  // the device node may not be opened (no udev rule)
    Busy,          // another program or driver holds the interface
    KernelDriver,  // the kernel driver would not let go
    Unplugged,     // the adapter went away while it was opened
    NoAnswer,      // opened, but the adapter did not take its first command
    Other,
  };
  Cause cause = Cause::None;
  std::string step;
  std::string error;
};

class Ch341Link {
 public:
  using EventHandler = std::function<void(std::uint32_t event)>;

  virtual ~Ch341Link() = default;

  // False when there is no adapter to open; OpenFailure then says why.
  virtual bool Open() = 0;
  // The cause of the last failed Open; Cause::None once an Open succeeded.
  virtual LinkOpenFailure OpenFailure() const { return {}; }
  virtual void Close() = 0;

  // Runs one exchange; the IN data are appended to reply (an IN transfer that ends with a short
  // packet brings fewer bytes than asked). False when the link is not open or any transfer
  // failed, stalled, timed out or took less OUT data than given.
  virtual bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) = 0;

  // Exchanges one after another, each queued while the one before it is still on the bus, so
  // that the host's turn between two of them leaves the adapter nothing to wait for: only the
  // first answer costs a round trip. next fills the next request (false: none left); done takes
  // each reply, in order (false: queue no more; what is queued already still runs, and done
  // gets its reply too). Both are called on the calling thread. A queued request's transfers
  // are bounded by its own timeout and that of the one ahead of it. False when the link is not
  // open or an exchange failed; done has had the replies of every exchange before it then.
  // Here one exchange after another, each waited for; the links override it.
  using NextRequest = std::function<bool(Ch341Request& request)>;
  using TakeReply = std::function<bool(std::vector<std::uint8_t>& reply)>;
  static constexpr std::size_t kQueuedExchanges = 2;  // in flight at once
  virtual bool ExchangeQueued(const NextRequest& next, const TakeReply& done) {
    std::vector<std::uint8_t> reply;
    for (;;) {
      Ch341Request request;
      if (!next(request)) return true;
      reply.clear();
      if (!Exchange(request, reply)) return false;
      if (!done(reply)) return true;
    }
  }

  // From any thread: ends a running exchange with failure as soon as its transfers let go, and
  // refuses further exchanges until the next Open.
  virtual void Abort() = 0;

  // Arrival and removal events, called on a thread of the link's own or inside an exchange;
  // an empty handler stops them.
  virtual void SetEventHandler(EventHandler handler) = 0;

  // What the log says is in use: "USB adapter", "simulated adapter with 24C02", ...
  virtual std::string Description() const = 0;

  // Seconds on the adapter's time line, from any start: real time for the USB adapter, the
  // model clock for the simulated one. Bounds on waiting for a chip are measured on it, so
  // they hold on both and repeat in a simulation that does not follow real time.
  virtual double Seconds() const {
    const std::chrono::duration<double> t = std::chrono::steady_clock::now().time_since_epoch();
    return t.count();
  }

 protected:
  // One exchange as a queue of one, for a link whose exchanges are its queue's.
  bool ExchangeAlone(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
    bool given = false;
    return ExchangeQueued(
        [&](Ch341Request& r) {
          if (given) return false;
          r = request;
          given = true;
          return true;
        },
        [&](std::vector<std::uint8_t>& answer) {
          reply.insert(reply.end(), answer.begin(), answer.end());
          return true;
        });
  }
};

}  // namespace fennark
