#pragma once
// The adapter library on the simulated adapter, with every request recorded, and a pump that
// collects what a worker reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/log.h"
#include "engine/ch341.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_eeprom.h"
#include "engine/thread_messages.h"
#include "engine/worker_launch.h"
#include "support/forwarding_link.h"

#include <gtest/gtest.h>

namespace fennark::testing {

// Passes every request on to the simulated adapter and keeps a copy.
class RecordingLink : public ForwardingLink {
 public:
  explicit RecordingLink(std::unique_ptr<Ch341Link> inner) : ForwardingLink(std::move(inner)) {}
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) override;
  // Each queued request is recorded, and may be refused, as it is queued; a refused one ends
  // the queue failed.
  bool ExchangeQueued(const NextRequest& next, const TakeReply& done) override;
  std::vector<Ch341Request> Requests();
  void Forget();
  // Off: requests pass without a copy (long runs).
  void Keep(bool on);
  // While set, the requests it picks fail without reaching the adapter (they are recorded).
  void RefuseWhen(std::function<bool(const Ch341Request&)> refuse);

 private:
  // Records the request; false when it is to fail.
  bool Pass(const Ch341Request& request);

  std::mutex mu_;
  std::vector<Ch341Request> requests_;
  bool keep_ = true;
  std::function<bool(const Ch341Request&)> refuse_;
};

// The OUT bytes of a request, all transfers joined.
std::vector<std::uint8_t> OutBytes(const Ch341Request& request);

// How the simulated adapter's clock runs in a test: on the modelled costs alone, with busy
// times scaled down (figures that repeat), or with the real time between exchanges added and
// the chips' own busy times (what a chip is busy with passes while the host waits).
enum class ClockMode { kModelTime, kRealTime };
const char* ClockModeName(ClockMode mode);

// Chips with their typical busy times, or slow ones: every busy time at its datasheet maximum.
enum class ChipSpeed { kTypical, kSlow };
const char* ChipSpeedName(ChipSpeed speed);
// "Typical_ModelTime", ...: a test name for the pair.
std::string SpeedAndClockName(const std::tuple<ChipSpeed, ClockMode>& param);
// The test names of a parameter that says whether the adapter keeps to real time.
struct RealTimeParamName {
  std::string operator()(const ::testing::TestParamInfo<bool>& info) const {
    return ClockModeName(info.param ? ClockMode::kRealTime : ClockMode::kModelTime);
  }
};

// How the library reaches the simulated adapter: straight, or through the libusb link with
// the simulated adapter in libusb's place (the link's queuing of its transfers meets the
// device's small reply buffer).
enum class Path { kDirect, kUsb };

// The library, opened, on a simulated adapter whose clock follows only the modelled costs.
struct SimRig {
  explicit SimRig(double busyScale = 1e-3, Path path = Path::kDirect);
  explicit SimRig(ClockMode mode, ChipSpeed speed = ChipSpeed::kTypical, Path path = Path::kDirect);

  sim::SimEeprom24& AddEeprom(std::uint8_t type, std::uint32_t pageSize = 0,
                              std::uint8_t base = 0xA0);

  RecordingLink* tap;
  sim::SimAdapter* sim;
  std::unique_ptr<Ch341> lib;
};

// Counts log lines.
class RecordingLog : public LogSink {
 public:
  void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) override {
    lines.push_back({text + LogNumberSuffix(number), color});
  }
  std::vector<LogLine> lines;
};

bool IsTerminal(const TMessage& message);

// Runs a worker through the launcher and drains the window channel on the test thread until
// the worker's terminal message (and a little past it, to see anything posted after it).
struct WorkerRun {
  std::vector<TMessage> messages;
  std::size_t Steps() const;
  std::vector<TMessage> Terminals() const;
};

class WorkerHarness {
 public:
  explicit WorkerHarness(SimRig& rig);
  ~WorkerHarness();

  WorkerContext Context();
  // Starts the worker; call Finish to collect its messages.
  void Start(WorkerRoutine routine, const TThreadParams& params);
  // The default is generous: a whole flash round takes a minute under ThreadSanitizer.
  WorkerRun Finish(std::chrono::seconds timeout = std::chrono::seconds(180));
  WorkerRun Run(WorkerRoutine routine, const TThreadParams& params) {
    Start(routine, params);
    return Finish();
  }

  // Starts the worker and posts it a cancel from inside its n-th exchange, so that the cancel
  // lands mid-run whatever the machine's load; returns the exchanges made in all.
  WorkerRun RunCancelledInExchange(WorkerRoutine routine, const TThreadParams& params, int n,
                                   int* exchanges);

  std::vector<std::uint8_t> dump;  // DumpBuffer
  std::uint8_t slaveAddress = 0xA0;
  std::uint32_t pageSize = 16;
  WindowChannel channel;
  RecordingLog log;
  WorkerLauncher launcher{log};

 private:
  SimRig& rig_;
};

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed);

}  // namespace fennark::testing
