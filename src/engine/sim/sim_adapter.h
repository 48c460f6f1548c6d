#pragma once
// The simulated adapter: decodes the CH341's command packets as its firmware does and drives
// simulated chips on an I2C bus and one SPI chip select. It keeps the model clock and counts
// what crosses the link, and it fails on demand (unplug, chips that do not answer).
//
// Costs on the model clock, all in series, as the adapter takes one packet at a time:
// - 1 ms for each exchange: the host waits for the device's answer before it goes on;
// - every USB bulk transaction, OUT or IN, its bus time at full speed (12 Mbit/s): its payload
//   and about 13 bytes of protocol around it (token, data PID and CRC, handshake, gaps), so a
//   full 32-byte packet costs 30 us and a one-byte one 9.3 us;
// - the device's work on each packet: SPI 8 bits a byte at 1.5 MHz, I2C 9 clocks a byte at the
//   chosen speed and one clock each for START and STOP, UIO instructions 750 ns each, plus the
//   delays the stream asks for.
// A 4 KiB SPI read as one exchange (134 OUT and 133 IN packets) thus costs 1 ms + 7.9 ms of
// USB + 22 ms of SPI: 31 ms. What the chips are busy with runs on the same clock.
//
// Clock modes (the clock never steps back in any of them):
// - model: the costs alone move the clock; tests and benchmarks run flat out and repeat;
// - paced: as the model, and an exchange returns only when real time (since the start or the
//   last counter reset) has reached its modelled end; the host's own time between exchanges
//   passes on the clock too. A person at the window sees the hardware's durations.
// - real time added: the real time that passes between exchanges is added to the costs, but
//   nothing waits; for outside clients that sleep on their own while a chip is busy.
//
// Like the device, the adapter holds only a few reply packets that no queued IN transfer has
// taken: an OUT that streams more replies than that with no IN waiting crashes it, and it then
// answers nothing until it is plugged in again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/sim/sim_chips.h"
#include "engine/sim/sim_device.h"

namespace fennark::sim {

enum class SimClockMode { kModel, kPaced, kRealTimeAdded };

struct SimCounters {
  std::uint64_t roundTrips = 0;
  std::uint64_t packetsOut = 0;  // OUT transactions
  std::uint64_t packetsIn = 0;   // IN transactions
  std::uint64_t bytesOut = 0;
  std::uint64_t bytesIn = 0;
  double usbSeconds = 0;       // of the model clock: the bus time of those transactions
  std::uint64_t busBytes = 0;  // bytes clocked on the I2C or SPI bus
  std::uint64_t ignoredCommands = 0;  // commands the chips received and did not carry out
  double delaySeconds = 0;     // of the model clock: in-stream delays and UIO instructions
  double seconds = 0;          // the model clock
};

class SimAdapter : public Ch341Link {
 public:
  static constexpr double kRoundTrip = 0.001;
  // Paced, the clock may lag real time by this much before it is moved up to it: late wake-ups
  // of the waits are not added to the model, a machine too slow to keep up is.
  static constexpr double kPaceSlack = 0.002;
  // Reply packets the device holds while no IN transfer takes them.
  static constexpr std::size_t kHeldReplies = 4;

  // The side file beside an image that keeps the chip's non-volatile register bits: one line
  // with each register as two hex digits, register 1 first ("1C 00 60").
  static std::string RegisterFileOf(const std::string& image);

  SimAdapter();
  ~SimAdapter() override;

  // Chips. The adapter owns them; the references stay valid as long as it lives.
  I2cDevice& AddI2c(std::unique_ptr<I2cDevice> device);
  // The one device behind chip select 0 (replaces any earlier one); none: MISO floats high.
  SpiDevice& SetSpi(std::unique_ptr<SpiDevice> device);
  // Attaches whichever device the chip has; returns its memory.
  SimMemory* Attach(SimChip chip);

  // The memory is written to path when the link closes, and its non-volatile register bits,
  // when the chip has any, to the register file beside it (each through the atomic save).
  void KeepImage(std::string path, SimMemory* memory);
  // False with "PATH: reason" of the first file that failed in ImageSaveError().
  bool SaveImage();
  // Why the last save of the image failed; "" after a save that worked.
  std::string ImageSaveError() const;

  void SetDescription(std::string text);

  SimClock& Clock() { return clock_; }
  SimCounters Counters();
  void ResetCounters();
  // The model clock alone unless set (see the modes above).
  void SetClockMode(SimClockMode mode);
  SimClockMode ClockMode() const;

  // Faults: the adapter goes away after that many more exchanges; later calls fail and the
  // removal event fires.
  void UnplugAfter(std::uint64_t exchanges);
  // The adapter goes away in the middle of an exchange, once it has taken that many more
  // OUT packets: the rest of the exchange fails, and the removal event fires as it ends.
  void UnplugAfterPackets(std::uint64_t packets);
  void Unplug();
  // Back again: the arrival event fires. A crashed device works again.
  void Plug();
  bool Crashed() const;

  bool Open() override;
  LinkOpenFailure OpenFailure() const override;
  void Close() override;
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override;
  void Abort() override;
  void SetEventHandler(EventHandler handler) override;
  std::string Description() const override;
  double Seconds() const override;

  // The device as the USB bus sees it, for a stand-in of libusb in front of the adapter: the
  // host's transfers arrive one packet at a time. False when the device is gone or crashed.
  // The host starts to wait for the device: one round trip.
  bool UsbBegin();
  // One OUT command packet; its replies wait in the device.
  bool UsbOut(const std::uint8_t* packet, std::size_t n);
  // The next waiting reply packet for an IN transfer; false when none waits.
  bool UsbIn(std::vector<std::uint8_t>& packet);
  // After the queued INs have taken what they could: more replies waiting than the device
  // holds crash it.
  bool UsbSettle();
  // Transfers the host gave up on after that long.
  void UsbTimedOut(unsigned timeoutMs);
  // Paced: returns once real time has reached the model clock, so that what completes now
  // completes no earlier than on the hardware; false when the device went away or the link
  // was aborted meanwhile. Other modes: at once.
  bool UsbPace();
  // The host stops waiting: the exchange is over.
  void UsbEnd();

 private:
  bool Usable() const { return plugged_ && open_ && !aborted_ && !crashed_; }
  void BeginLocked();
  void OutLocked(const std::uint8_t* packet, std::size_t n);
  bool SettleLocked();
  bool EndLocked();  // true when the exchange unplugged the adapter
  // One bulk transaction of that many bytes on the bus.
  void UsbTransactionLocked(std::size_t bytes);
  // Seconds of real time since the start or the last counter reset.
  double RealLocked() const;
  // Paced: waits, without the lock, until real time has reached the clock; false when the
  // link was aborted or the adapter unplugged meanwhile.
  bool PaceLocked(std::unique_lock<std::mutex>& lock);
  std::uint64_t IgnoredLocked() const;
  // What one command packet does; its reply bytes are appended to reply.
  void RunPacket(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunI2c(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunUio(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void RunSpi(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& reply);
  void SetPins(std::uint8_t out, std::uint8_t dir);
  bool I2cWrite(std::uint8_t byte);
  std::uint8_t I2cRead(bool ack);
  void I2cClocks(unsigned clocks);
  // Time the stream spends on a delay or a UIO instruction.
  void Delay(double seconds);
  void Fire(std::uint32_t event);

  mutable std::mutex mu_;
  SimClock clock_;
  SimCounters counters_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  SimClockMode clockMode_ = SimClockMode::kModel;
  double lastRealEnd_ = 0;  // real time since start when the previous exchange ended
  std::condition_variable paceWake_;  // an abort or an unplug ends a pacing wait

  std::vector<std::unique_ptr<I2cDevice>> i2c_;
  std::unique_ptr<SpiDevice> spi_;
  unsigned speed_ = 1;
  std::uint8_t pinsOut_ = 0x3F;
  std::uint8_t pinsDir_ = 0;
  bool selected_ = false;  // CS0 low
  std::deque<std::vector<std::uint8_t>> pendingIn_;  // reply packets not yet read

  bool plugged_ = true;
  bool open_ = false;
  bool openFailed_ = false;
  bool aborted_ = false;
  bool crashed_ = false;
  std::int64_t unplugAfter_ = -1;
  std::int64_t unplugAfterPackets_ = -1;
  bool unpluggedInExchange_ = false;
  std::uint64_t ignoredBase_ = 0;  // the chips' count at the last reset

  std::mutex eventMu_;
  EventHandler handler_;

  std::string imagePath_;
  std::string imageError_;
  SimMemory* imageMemory_ = nullptr;
  std::string description_ = "simulated adapter";
};

}  // namespace fennark::sim
