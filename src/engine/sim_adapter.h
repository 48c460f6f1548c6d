#pragma once
// The simulated adapter: decodes the CH341's command packets as its firmware does and drives
// simulated chips on an I2C bus and one SPI chip select. It keeps the model clock and counts
// what crosses the link, and it fails on demand (unplug, chips that do not answer).
//
// Costs on the model clock: 1 ms per exchange (the host waits for the device), SPI 8 bits a
// byte at 1.5 MHz, I2C 9 clocks a byte at the chosen speed and one clock each for START and
// STOP, plus the delays the stream asks for. Following real time, each exchange starts at
// max(clock, real time since start); keeping to real time, the real time between exchanges is
// added instead; neither, the costs alone move the clock. The clock never steps back.
//
// Like the device, the adapter holds only a few reply packets that no queued IN transfer has
// taken: an OUT that streams more replies than that with no IN waiting crashes it, and it then
// answers nothing until it is plugged in again.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/sim_chips.h"
#include "engine/sim_device.h"

namespace fennark::sim {

struct SimCounters {
  std::uint64_t roundTrips = 0;
  std::uint64_t packetsOut = 0;
  std::uint64_t packetsIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t busBytes = 0;  // bytes clocked on the I2C or SPI bus
  std::uint64_t ignoredCommands = 0;  // commands the chips received and did not carry out
  double delaySeconds = 0;     // of the model clock: in-stream delays and UIO instructions
  double seconds = 0;          // the model clock
};

class SimAdapter : public Ch341Link {
 public:
  static constexpr double kRoundTrip = 0.001;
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
  // Off: the clock advances by the modelled costs only (deterministic figures).
  void FollowRealTime(bool on);
  // On: the clock moves on by the modelled costs of each exchange and by the real time that
  // passed since the previous exchange ended, never backwards. What a chip is busy with then
  // passes in real time while the host waits between polls: a person at the window waits
  // seconds for an erase, as with a real chip, however much was read before.
  void KeepToRealTime(bool on);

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
  // The host stops waiting: the exchange is over.
  void UsbEnd();

 private:
  bool Usable() const { return plugged_ && open_ && !aborted_ && !crashed_; }
  void BeginLocked();
  void OutLocked(const std::uint8_t* packet, std::size_t n);
  bool SettleLocked();
  bool EndLocked();  // true when the exchange unplugged the adapter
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
  bool followRealTime_ = true;
  bool keepToRealTime_ = false;
  double lastRealEnd_ = 0;  // real time since start when the previous exchange ended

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
