/*
 * Starts real worker threads through WorkerLauncher and follows each from launch to cancel. The
 * worker reports its parameter block through the window channel, then idles until a cancel reaches
 * its thread queue, so a test decides when it ends. Launch failures are forced by swapping single
 * platform functions, and the last test calls the priority raise directly.
 */
#include "engine/worker_launch.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "support/sim_rig.h"

namespace fennark {
namespace {

using testing::RecordingLog;

// A worker that reports what it got, then waits for its cancel.
struct Probe {
  static inline std::atomic<int> runs{0};
  static std::uint32_t Routine(const WorkerContext& context, TThreadParams* params) {
    ++runs;
    // 0xFFFF stands for a null block, which a real block with Size 0 could not be told from
    // otherwise.
    const std::uintptr_t size = params ? params->Size : 0xFFFF;
    // Size is left out because a test may fill it in; the other fields show whether the block came
    // zeroed.
    const std::intptr_t zeros =
        params && !params->PageSize && !params->ChipStr && !params->EepromType && !params->Buffer;
    context.Window->PostMessage(WM_USER + 50, size, zeros);
    while (!CancelPending(context)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    context.Window->PostMessage(WM_THREAD_PROGRESS, 0, tsReadAborted);
    return 0;
  }
};

// Returns the oldest waiting message. Drain empties the whole channel, so the others are posted
// again in their order: from a, b, c it returns a and leaves b, c. When nothing comes within five
// seconds the check fails and a zeroed message is returned.
TMessage Next(WindowChannel& channel) {
  TMessage got{};
  bool have = false;
  while (!have && channel.Wait(std::chrono::seconds(5))) {
    // One at a time: the rest stays queued.
    std::vector<TMessage> all;
    channel.Drain([&](const TMessage& m) { all.push_back(m); });
    for (std::size_t i = 1; i < all.size(); ++i) channel.PostMessage(all[i].Msg, all[i].WParam, all[i].LParam);
    if (!all.empty()) {
      got = all[0];
      have = true;
    }
  }
  EXPECT_TRUE(have);
  return got;
}

TEST(WorkerLauncher, StartsAWorkerWithAZeroFilledBlockAndAddressesItsCancel) {
  RecordingLog log;
  WindowChannel channel;
  WorkerLauncher launcher(log);
  EXPECT_EQ(launcher.ThreadId, 0u);
  WorkerContext context;
  context.Window = &channel;
  // The callback fills the block before the worker reads it, which is why the report below already
  // carries 1234.
  ASSERT_TRUE(launcher.Launch(&Probe::Routine, context, [](TThreadParams& p) { p.Size = 1234; }));
  const std::uint32_t first = launcher.ThreadId;
  EXPECT_NE(first, 0u);
  const TMessage report = Next(channel);
  EXPECT_EQ(report.WParam, 1234u);
  EXPECT_EQ(report.LParam, 1);
  EXPECT_EQ(launcher.ThreadParams->Size, 1234u);

  EXPECT_TRUE(PostThreadMessage(launcher.ThreadId, WM_THREAD_CANCEL, 0, 0));
  EXPECT_EQ(Next(channel).LParam, tsReadAborted);
  launcher.WaitForWorkers();
  // The id stays; a cancel to the ended worker does nothing.
  EXPECT_EQ(launcher.ThreadId, first);
  EXPECT_FALSE(PostThreadMessage(launcher.ThreadId, WM_THREAD_CANCEL, 0, 0));

  ASSERT_TRUE(launcher.LaunchWithoutBlock(&Probe::Routine, context));
  EXPECT_NE(launcher.ThreadId, first);
  EXPECT_EQ(Next(channel).WParam, 0xFFFFu);  // a null block
  PostThreadMessage(launcher.ThreadId, WM_THREAD_CANCEL, 0, 0);
  EXPECT_EQ(Next(channel).LParam, tsReadAborted);
  EXPECT_TRUE(log.lines.empty());
}

TEST(WorkerLauncher, LaunchFailuresAreLoggedInRed) {
  struct Case {
    const char* line;
    bool alloc, create, priority;
    bool started;
  } cases[] = {
      {"Ошибка HeapAlloc", false, true, true, false},
      {"Ошибка CreateThread", true, false, true, false},
      {"Невозможно установить приоритет потока", true, true, false, true},
  };
  for (const Case& c : cases) {
    RecordingLog log;
    WindowChannel channel;
    // Each case starts from the working platform and breaks at most one step, so the single log
    // line can come only from that step.
    WorkerLauncher::Platform platform = WorkerLauncher::DefaultPlatform();
    if (!c.alloc) platform.AllocateBlock = [] { return std::shared_ptr<TThreadParams>(); };
    if (!c.create) platform.CreateThread = [](std::function<void()>) { return false; };
    if (!c.priority) platform.SetPriority = [] { return false; };
    WorkerLauncher launcher(log, platform);
    WorkerContext context;
    context.Window = &channel;
    // The counter is static and keeps counting across cases and tests, so only the difference from
    // here on means anything.
    const int runs = Probe::runs;
    EXPECT_EQ(launcher.Launch(&Probe::Routine, context, nullptr), c.started) << c.line;
    ASSERT_EQ(log.lines.size(), 1u) << c.line;
    EXPECT_EQ(log.lines[0].text, c.line);
    EXPECT_EQ(log.lines[0].color, clRed);
    if (c.started) {
      // The worker runs all the same.
      Next(channel);
      PostThreadMessage(launcher.ThreadId, WM_THREAD_CANCEL, 0, 0);
      launcher.WaitForWorkers();
      EXPECT_EQ(Probe::runs, runs + 1);
    } else {
      EXPECT_EQ(launcher.ThreadId, 0u) << c.line;
      EXPECT_EQ(Probe::runs, runs);
    }
  }
}

TEST(WorkerLauncher, DestroyingTheLauncherCancelsAndWaitsForItsWorker) {
  RecordingLog log;
  WindowChannel channel;
  // A weak pointer watches the block without keeping it alive, so expired() tells when the last
  // owner let go.
  auto block = std::make_shared<std::weak_ptr<TThreadParams>>();
  {
    WorkerLauncher launcher(log);
    WorkerContext context;
    context.Window = &channel;
    ASSERT_TRUE(launcher.Launch(&Probe::Routine, context, nullptr));
    *block = launcher.ThreadParams;
    // With the launcher's own reference gone, the block lives on through the worker. Leaving the
    // scope must then cancel the worker, which would otherwise loop without end, and wait until it
    // has dropped the block.
    launcher.ThreadParams.reset();
    EXPECT_FALSE(block->expired());  // the running worker keeps its block
  }
  EXPECT_TRUE(block->expired());
}

TEST(WorkerPriority, ARaiseTheLimitsForbidIsNoFailure) {
  // Whatever this machine allows, the call only fails when an allowed raise is refused; an
  // ordinary user without raised limits gets true and keeps the normal priority.
  bool result = false;
  // Priority belongs to a thread, so the raise is tried on a short-lived one and the test's own
  // thread keeps its priority.
  std::thread([&] { result = SetTimeCriticalPriority(); }).join();
  rlimit rt{}, niceLimit{};
  getrlimit(RLIMIT_RTPRIO, &rt);
  getrlimit(RLIMIT_NICE, &niceLimit);
  // The lowest nice value allowed is 20 minus the limit: a limit of 20 gives 0, the normal
  // priority, so no raise is open by that way, and an RTPRIO limit of 0 closes the real-time one.
  if (rt.rlim_cur == 0 && niceLimit.rlim_cur <= 20) {
    EXPECT_TRUE(result);
  }
}

}  // namespace
}  // namespace fennark
