/*
 * Builds the simulated adapter stack for worker tests and drives a worker through it. The rig puts
 * the adapter, with or without the libusb link above it, under a recording link and hands the
 * chain to the Ch341 library, which owns it; sim and tap are plain pointers into that chain. The
 * harness launches a worker on the library, collects its messages up to a terminal one and waits
 * for the thread to end. The recording link's refusal hook sees a request before the adapter does,
 * which lets a cancel land in a chosen exchange.
 */
#include "support/sim_rig.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/libusb_link.h"
#include "support/sim_usb.h"

namespace fennark::testing {

bool RecordingLink::Pass(const Ch341Request& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (keep_) requests_.push_back(request);
  // A refused request has already been recorded. The hook runs with mu_ held, so it must not call
  // back into this link.
  return !(refuse_ && refuse_(request));
}

bool RecordingLink::Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply) {
  // A refused exchange stops here: the inner link does not see it and reply stays untouched.
  return Pass(request) && ForwardingLink::Exchange(request, reply);
}

bool RecordingLink::ExchangeQueued(const NextRequest& next, const TakeReply& done) {
  return ExchangeQueuedThrough(next, done, [this](const Ch341Request& request) { return Pass(request); });
}

void RecordingLink::Keep(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  keep_ = on;
}

void RecordingLink::RefuseWhen(std::function<bool(const Ch341Request&)> refuse) {
  std::lock_guard<std::mutex> lock(mu_);
  refuse_ = std::move(refuse);
}

std::vector<Ch341Request> RecordingLink::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void RecordingLink::Forget() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

std::vector<std::uint8_t> OutBytes(const Ch341Request& request) {
  std::vector<std::uint8_t> bytes;
  for (const auto& transfer : request.out) bytes.insert(bytes.end(), transfer.begin(), transfer.end());
  return bytes;
}

SimRig::SimRig(double busyScale, Path path) {
  auto adapter = std::make_unique<sim::SimAdapter>();
  // Taken before the adapter is moved into the chain; it is valid only as long as lib keeps the
  // link.
  sim = adapter.get();
  sim->Clock().busyScale = busyScale;
  std::unique_ptr<Ch341Link> inner;
  if (path == Path::kUsb) {
    inner = std::make_unique<LibusbLink>(std::make_unique<SimUsb>(std::move(adapter)));
  } else {
    inner = std::move(adapter);
  }
  auto link = std::make_unique<RecordingLink>(std::move(inner));
  tap = link.get();
  lib = std::make_unique<Ch341>(std::move(link));
  EXPECT_EQ(lib->CH341OpenDevice(0), Ch341::kHandle);
  // Drops whatever opening the device recorded, so a test starts from an empty list.
  tap->Forget();
}

SimRig::SimRig(ClockMode mode, ChipSpeed speed, Path path)
    : SimRig(mode == ClockMode::kModelTime ? 1e-3 : 1.0, path) {
  if (mode == ClockMode::kRealTime) sim->SetClockMode(sim::SimClockMode::kRealTimeAdded);
  sim->Clock().slowChips = speed == ChipSpeed::kSlow;
}

const char* ChipSpeedName(ChipSpeed speed) { return speed == ChipSpeed::kTypical ? "Typical" : "Slow"; }

std::string SpeedAndClockName(const std::tuple<ChipSpeed, ClockMode>& param) {
  return std::string(ChipSpeedName(std::get<0>(param))) + "_" + ClockModeName(std::get<1>(param));
}

const char* ClockModeName(ClockMode mode) {
  return mode == ClockMode::kModelTime ? "ModelTime" : "RealTime";
}

sim::SimEeprom24& SimRig::AddEeprom(std::uint8_t type, std::uint32_t pageSize,
                                    std::uint8_t base) {
  auto chip = std::make_unique<sim::SimEeprom24>(sim->Clock(), type, pageSize, base);
  return static_cast<sim::SimEeprom24&>(sim->AddI2c(std::move(chip)));
}

bool IsTerminal(const TMessage& message) {
  return message.Msg == WM_THREAD_ERROR ||
         (message.Msg == WM_THREAD_PROGRESS && message.LParam < 0);
}

std::size_t WorkerRun::Steps() const {
  std::size_t n = 0;
  // Each comparison adds 0 or 1, so progress messages with another LParam, such as the negative
  // terminal ones, are not counted.
  for (const TMessage& m : messages) n += m.Msg == WM_THREAD_PROGRESS && m.LParam == tsProgressStep;
  return n;
}

std::vector<TMessage> WorkerRun::Terminals() const {
  std::vector<TMessage> out;
  for (const TMessage& m : messages) {
    if (IsTerminal(m)) out.push_back(m);
  }
  return out;
}

// The buffer is 33 MiB, filled with FF.
WorkerHarness::WorkerHarness(SimRig& rig) : dump(0x2100000, 0xFF), rig_(rig) {}

WorkerHarness::~WorkerHarness() {
  // Workers hold pointers to the channel, the dump and the rig's library, so they must have ended
  // before these members go.
  channel.Close();
  launcher.WaitForWorkers();
}

WorkerContext WorkerHarness::Context() {
  WorkerContext context;
  context.Lib = rig_.lib.get();
  context.Window = &channel;
  context.I2CSlaveAddress = slaveAddress;
  context.PageSize = pageSize;
  context.DumpBuffer = dump.data();
  context.DumpBufferSize = dump.size();
  return context;
}

void WorkerHarness::Start(WorkerRoutine routine, const TThreadParams& params) {
  const bool started = launcher.Launch(routine, Context(), [&](TThreadParams& block) { block = params; });
  EXPECT_TRUE(started);
}

WorkerRun WorkerHarness::Finish(std::chrono::seconds timeout) {
  WorkerRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    channel.Wait(std::chrono::milliseconds(50));
    channel.Drain([&](const TMessage& m) {
      run.messages.push_back(m);
      // Once set it stays set, while the drain goes on collecting messages behind the terminal
      // one.
      ended = ended || IsTerminal(m);
    });
  }
  EXPECT_TRUE(ended) << "the worker sent no terminal message";
  // The worker has ended once the launcher says so; nothing may follow its terminal message.
  launcher.WaitForWorkers();
  // Picks up what arrived between the last drain and the worker's end, so Terminals() can show a
  // second terminal message.
  channel.Drain([&](const TMessage& m) { run.messages.push_back(m); });
  return run;
}

WorkerRun WorkerHarness::RunCancelledInExchange(WorkerRoutine routine, const TThreadParams& params,
                                               int n, int* exchanges) {
  std::atomic<std::uint32_t> workerId{0};
  *exchanges = 0;
  // Runs on the worker's side and counts on after the cancel: with n = 3 and a final count of 5,
  // two exchanges followed it.
  rig_.tap->RefuseWhen([&workerId, exchanges, n](const Ch341Request&) {
    if (++*exchanges == n) {
      while (workerId.load() == 0) std::this_thread::yield();
      PostThreadMessage(workerId.load(), WM_THREAD_CANCEL, 0, 0);
    }
    // Does not refuse the request, so the cancelled exchange itself still completes.
    return false;
  });
  Start(routine, params);
  workerId = launcher.ThreadId;
  WorkerRun run = Finish();
  // The hook refers to locals of this function and must be gone before it returns.
  rig_.tap->RefuseWhen(nullptr);
  return run;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> data(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat quickly. Seed 0
    // starts x at 1 and gives C6 as the first byte.
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

}  // namespace fennark::testing
